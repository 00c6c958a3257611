// SPDX-License-Identifier: Apache-2.0
// infoctl's command table, status mapping, store errors, rejected inputs and "unlock", run
// through the real program against real segments and semaphores in a private IPC namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paths.h"
#include "scenario.h"

namespace {

// One infoctl call and what it must print. The args text is pasted into a shell script as it
// stands, so a row brings its own quotes where blanks belong to the argument: "' +2x'" reaches
// infoctl as one word with its leading blank.
struct Row {
  std::string args;  // shell words after infoctl
  std::string out;   // exact standard output
};

// Runs every row as one step after setup and checks output, empty stderr and status 0.
void ExpectRows(const std::string &setup, const std::vector<Row> &rows) {
  // All rows go into one script and run in order against the same store, so a row that wrote to
  // the store would be seen by the rows after it. The tags r0, r1 and so on tie each result back
  // to its row.
  std::string script = setup;
  for (std::size_t i = 0; i < rows.size(); ++i)
    script += "step r" + std::to_string(i) + " $INFOCTL " + rows[i].args + "\n";
  const kit::Scenario s = kit::RunScenario(script);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const kit::Step &st = s["r" + std::to_string(i)];
    // The comparison is exact, so a trailing newline fails the row. EXPECT instead of ASSERT lets
    // a single run report every failing row.
    EXPECT_EQ(st.out, rows[i].out) << "infoctl " << rows[i].args;
    EXPECT_EQ(st.err, "") << "infoctl " << rows[i].args;
    EXPECT_EQ(st.status, 0) << "infoctl " << rows[i].args;
  }
}

// Three printers, record 2 fully set, agent records 1 and 2 with toner, schem and status.
const char *kStoreSetup = R"sh(
$HELPER put printer 0 0 int 3
$HELPER put printer 0 8 int 11
$HELPER put printer 0 12 int 5
$HELPER put printer 0 3092 int 2
$HELPER put printer 0 16 text alpha
$HELPER put printer 1 16 text beta
$HELPER put printer 2 16 text gamma
$HELPER put printer 4 16 text stale
$HELPER put printer 2 1040 text '(Kavren PB260)'
$HELPER put printer 2 2064 text VEND
$HELPER put printer 2 3096 int 101
$HELPER put printer 2 3100 int 102
$HELPER put printer 2 3104 int 103
$HELPER put printer 2 3108 int 104
$HELPER put agent 2 2305 hex 50403020
$HELPER put agent 2 2413 int 2
$HELPER put agent 1 2305 hex d081ff85
$HELPER put agent 1 2413 int -7
)sh";

// A first argument that starts like a number is an index: " +2x" is read as 2 in spite of the
// blank, the sign and the tail. Text that would read as 0 without being exactly "0", such as "abc"
// or "00", is looked up as a printer name instead. Names are compared with case, command words
// without.
TEST(InfoctlCommands, ReadCommandsPrintStoredValuesWithoutNewline) {
  KT_REQUIRE_ROOT();
  // The four toner bytes at 2305 are read as K, C, M, Y: hex 50403020 gives 80, 64, 48 and 32. The
  // data command prints schem, status, C, M, Y, K and detail, hence 2;134217729;64;48;32;80;0 for
  // printer 2.
  ExpectRows(kStoreSetup, {
                              {"size", "3"},
                              {"SIZE", "3"},
                              {"defaultidx", "2"},
                              {"last", "11"},
                              {"printRfTimer", "5"},
                              {"PRINTRFTIMER", "5"},
                              {"0", "alpha"},
                              {"2", "gamma"},
                              {"' +2x'", "gamma"},
                              {"gamma", "2"},
                              {"alpha", "0"},
                              {"Gamma", ""},
                              {"stale", ""},  // beyond the record after the last printer
                              {"abc", ""},
                              {"00", ""},  // not exactly "0": a name
                              {"2 prodID", "(Kavren PB260)"},
                              {"2 PRODID", "(Kavren PB260)"},
                              {"2 vendorID", "VEND"},
                              {"2 tonersizeY", "101"},
                              {"2 tonersizeM", "102"},
                              {"2 tonersizeC", "103"},
                              {"2 tonersizek", "104"},
                              {"2 tonerlevelC", "64"},
                              {"2 tonerlevelM", "48"},
                              {"2 tonerlevelY", "32"},
                              {"2 tonerlevelK", "80"},
                              {"1 TONERLEVELk", "80"},   // 0xD0 masked to its low 7 bits
                              {"1 tonerlevelC", "1"},    // 0x81
                              {"1 tonerlevelM", "127"},  // 0xFF
                              {"1 tonerlevelY", "5"},    // 0x85
                              {"2 schem", "2;"},
                              {"1 SCHEM", "-7;"},
                              {"2 status", "134217729"},
                              {"2 data", "2;134217729;64;48;32;80;0"},
                              {"2 frobnicate", "-1"},
                              {"2 tonerlevel", "-1"},
                          });
}

// Whole records are dumped before and after the setters, so a stray write anywhere in record 0 or
// record 1 shows up, not just a wrong value in the two fields being set.
TEST(InfoctlCommands, SettersChangeOnlyTheirFieldOfRecordZero) {
  KT_REQUIRE_ROOT();
  const kit::Scenario s = kit::RunScenario(std::string(kStoreSetup) + R"sh(
step before $HELPER get printer 0 0 3152
step before1 $HELPER get printer 1 0 3152
step setlast $INFOCTL setlast 42
step last $INFOCTL last
step setlast2 $INFOCTL SETLAST 12abc
step last2 $INFOCTL last
step rf0 $INFOCTL RfTimer 0
step print0 $INFOCTL printRfTimer
step rfneg $INFOCTL rftimer -3
step printneg $INFOCTL printRfTimer
step after $HELPER get printer 0 0 3152
step after1 $HELPER get printer 1 0 3152
)sh");
  // The setters print nothing on either stream; joining out and err checks both at once.
  for (const char *tag : {"setlast", "setlast2", "rf0", "rfneg"}) {
    EXPECT_EQ(s[tag].status, 0) << tag;
    EXPECT_EQ(s[tag].out + s[tag].err, "") << tag;
  }
  EXPECT_EQ(s["last"].out, "42");
  // "12abc" is stored as 12: the leading digits count and the rest is dropped.
  EXPECT_EQ(s["last2"].out, "12");
  // Zero is a value like any other here and replaces the 5 from the setup.
  EXPECT_EQ(s["print0"].out, "0");
  EXPECT_EQ(s["printneg"].out, "-3");
  // Record 0 differs only in last (12) and RfTimer (-3); record 1 is untouched.
  std::string expected = s["before"].out;
  // The dump has two hex digits per byte, so the field at byte 8 starts at character 16 and its 4
  // bytes take 8 characters. The low byte comes first: 12 is 0c000000.
  expected.replace(2 * 8, 8, "0c000000");
  // -3 is 0xfffffffd, which reads fdffffff with the low byte first.
  expected.replace(2 * 12, 8, "fdffffff");
  EXPECT_EQ(s["after"].out, expected);
  EXPECT_EQ(s["after1"].out, s["before1"].out);
}

// The steps share one agent record, so each printsnmp shows what the command before it left there.
// Without a community, or with one argument too many as in "setsnmp a b", the text "public" is
// stored; "data other" stores its extra word just as setsnmp does.
TEST(InfoctlCommands, CommunityIsStoredOnlyWhenGivenAsThirdArgument) {
  KT_REQUIRE_ROOT();
  // These lengths sit on both sides of the limit: 1023 characters are stored whole, 1024 are
  // refused.
  const std::string long1023(1023, 'c'), long1024(1024, 'd');
  const kit::Scenario s = kit::RunScenario(R"sh(
$HELPER put agent 2 2421 text previous-long-community
step fresh $INFOCTL 2 printsnmp
step set $INFOCTL 2 setsnmp s3cret
step get1 $INFOCTL 2 printsnmp
step field $HELPER get agent 2 2421 24
step setdefault $INFOCTL 2 setsnmp
step get2 $INFOCTL 2 printsnmp
step datagiven $INFOCTL 2 data other
step get3 $INFOCTL 2 printsnmp
step fourargs $INFOCTL 2 setsnmp a b
step get4 $INFOCTL 2 printsnmp
step set1023 $INFOCTL 2 setsnmp )sh" + long1023 +
                                           R"sh(
step get5 $INFOCTL 2 printsnmp
step set1024 $INFOCTL 2 setsnmp )sh" + long1024 +
                                           R"sh(
step get6 $INFOCTL 2 printsnmp
step data $INFOCTL 2 data
step get7 $INFOCTL 2 printsnmp
step other $INFOCTL 3 printsnmp
)sh");
  EXPECT_EQ(s["fresh"].out, "previous-long-community");
  // The next check reads 24 bytes because the old text has 23 characters and a terminating zero;
  // "s3cret" fills 6 of them and the other 18 must be zero.
  EXPECT_EQ(s["get1"].out, "s3cret");
  // The new text replaces the whole field: no tail of the longer old one stays behind.
  EXPECT_EQ(s["field"].out, kit::Hex(std::string("s3cret") + std::string(18, '\0')));
  EXPECT_EQ(s["get2"].out, "public");
  EXPECT_EQ(s["get3"].out, "other");
  EXPECT_EQ(s["get4"].out, "public");
  EXPECT_EQ(s["get5"].out, long1023);
  // A refused community still ends with status 0; the message on standard error is the sign of the
  // refusal.
  EXPECT_EQ(s["set1024"].status, 0);
  EXPECT_NE(s["set1024"].err.find("longer than 1023"), std::string::npos) << s["set1024"].err;
  EXPECT_EQ(s["get6"].out, long1023) << "a refused community must leave the stored one";
  EXPECT_EQ(s["data"].out, "0;134217729;0;0;0;0;0");
  EXPECT_EQ(s["get7"].out, "public") << "data without a community resets it";
  // Printer 3 was given no community, so its field is still empty, and printsnmp prints that
  // instead of falling back to "public".
  EXPECT_EQ(s["other"].out, "");
}

// A status byte and flags to store, and the two fields that the data command must then print for
// them. The byte is written as a signed number, so -128 stands for the stored byte 80 hex.
struct StatusCase {
  int statusByte;
  int flags;
  const char *code;    // printed status
  const char *detail;  // printed detail
};

// Each case overwrites the status and flag bytes of agent record 1 and then runs data. For a byte
// outside the list the low four flag bits decide: flags 0x12 leave 2, so the error code and detail
// 42 are printed, while 0x10 leaves 0 and gives 150994947 with detail 0.
TEST(InfoctlStatusMapping, EveryListedByteAndTheFlagsRule) {
  KT_REQUIRE_ROOT();
  // Listed bytes win over the flags (0x0F here) and keep the detail byte 42, except -1.
  const std::vector<StatusCase> cases = {
      {-128, 0x0F, "50331649", "42"},
      {-127, 0x0F, "83886081", "42"},
      {-126, 0x0F, "27262991", "42"},
      {-125, 0x0F, "27262982", "42"},
      {-122, 0x0F, "134", "42"},
      {-68, 0x0F, "16777217", "42"},
      {-67, 0x0F, "16777217", "42"},
      {-66, 0x0F, "16777217", "42"},
      {-65, 0x0F, "16777217", "42"},
      {-64, 0x0F, "16777217", "42"},
      {-63, 0x0F, "33554433", "42"},
      {-62, 0x0F, "27262981", "42"},
      {-61, 0x0F, "67108865", "42"},
      {-60, 0x0F, "27262983", "42"},
      {-59, 0x0F, "50331649", "42"},
      {-57, 0x0F, "27262984", "42"},
      {-56, 0x0F, "27262985", "42"},
      {-55, 0x0F, "27262986", "42"},
      {-54, 0x0F, "27262987", "42"},
      {-52, 0x0F, "27262978", "42"},
      {-49, 0x0F, "27262980", "42"},
      {-1, 0x0F, "150994947", "0"},
      {-1, 0x00, "150994947", "0"},
      {0, 0x0F, "134217729", "42"},
      {1, 0x0F, "27262992", "42"},
      {2, 0x0F, "27262989", "42"},
      {3, 0x0F, "27262990", "42"},
      {4, 0x0F, "27262988", "42"},
      {7, 0x0F, "27262977", "42"},
      {96, 0x0F, "27262977", "42"},
      {98, 0x0F, "27262977", "42"},
      {99, 0x0F, "27262977", "42"},
      {100, 0x0F, "27262977", "42"},
      {106, 0x0F, "27262977", "42"},
      {107, 0x0F, "27262977", "42"},
      {108, 0x0F, "27262977", "42"},
      {97, 0x0F, "100663298", "42"},
      {127, 0x0F, "50331649", "42"},
      // Unlisted bytes: an error with the detail when the low 4 flag bits are set.
      {5, 0x12, "33554433", "42"},
      {5, 0x10, "150994947", "0"},
      {-2, 0x01, "33554433", "42"},
      {126, 0x80, "150994947", "0"},
      {-58, 0x08, "33554433", "42"},
      {95, 0x00, "150994947", "0"},
  };
  // The two fresh steps must come first, while no store exists yet. The detail byte 2a, which is
  // 42, is then written once and serves all the cases.
  std::string script =
      "step fresh $INFOCTL 1 status\nstep freshtoner $INFOCTL 1 tonerlevelK\n"
      "$HELPER put agent 1 2408 hex 2a\n";
  // The longest text made here, with a two-digit case number, is about 90 characters. A text cut
  // off by snprintf would lose the end of its step line.
  char buf[160];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The mask keeps a negative byte to two hex digits: -1 becomes ff, where the plain int would
    // print as ffffffff.
    std::snprintf(buf, sizeof buf,
                  "$HELPER put agent 1 2314 hex %02x\n$HELPER put agent 1 2310 hex %02x\n"
                  "step c%zu $INFOCTL 1 data\n",
                  cases[i].statusByte & 0xFF, cases[i].flags, i);
    script += buf;
  }
  const kit::Scenario s = kit::RunScenario(script);
  // A store that never existed is created zero-filled: status byte 0.
  EXPECT_EQ(s["fresh"].out, "134217729");
  EXPECT_EQ(s["freshtoner"].out, "0");
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(s["c" + std::to_string(i)].out,
              std::string("0;") + cases[i].code + ";0;0;0;0;" + cases[i].detail)
        << "status byte " << cases[i].statusByte << " flags " << cases[i].flags;
}

// Asking shmget for more bytes than an existing segment has fails with EINVAL, the "Invalid
// argument" expected below. So both segments are made too small beforehand, and each command must
// report every operation that fails, go on with its default values and end with status 0.
TEST(InfoctlStoreErrors, SegmentsTooSmallToOpenAreReportedPerOperation) {
  KT_REQUIRE_ROOT();
  struct ErrorRow {
    const char *args;
    const char *out;
    // The order shows which operations a command runs: setlast loads before it saves, and data
    // goes through five operations. The two spaces in "setsnmp()  shmat" are part of the message.
    std::vector<const char *> errors;  // perror prefixes, in order
  };
  // A failed schem load prints nothing, not even its semicolon, so data gives six fields here
  // instead of the usual seven.
  const std::vector<ErrorRow> rows = {
      {"size", "0", {"[infoctl] load() shmget"}},
      {"setlast 5", "", {"[infoctl] load() shmget", "[infoctl] save() shmget"}},
      {"1 schem", "", {"[infoctl] loadschem() shmget"}},
      {"1 printsnmp", "public", {"[infoctl] load() shmget", "[infoctl] printsnmp() shmget"}},
      {"1 setsnmp x", "", {"[infoctl] load() shmget", "[infoctl] setsnmp()  shmat"}},
      {"1 status", "0", {"[infoctl] load() shmget", "[infoctl] loadstatus() shmget"}},
      {"1 tonerlevelK", "0", {"[infoctl] load() shmget", "[infoctl] loadtonerlevel() shmget"}},
      {"1 data",
       "0;0;0;0;0;0",
       {"[infoctl] load() shmget", "[infoctl] setsnmp()  shmat", "[infoctl] loadschem() shmget",
        "[infoctl] loadstatus() shmget", "[infoctl] loadtonerlevel() shmget"}},
  };
  std::string script = "$HELPER small 0x52029884\n$HELPER small 0x520281F8\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    script += "step e" + std::to_string(i) + " $INFOCTL " + rows[i].args + "\n";
  const kit::Scenario s = kit::RunScenario(script);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const kit::Step &st = s["e" + std::to_string(i)];
    std::string expectedErr;
    // perror writes its prefix, a colon, a blank and the error text. The whole of standard error
    // is compared, so an extra, missing or reordered message fails the row.
    for (const char *e : rows[i].errors) expectedErr += std::string(e) + ": Invalid argument\n";
    EXPECT_EQ(st.out, rows[i].out) << rows[i].args;
    EXPECT_EQ(st.err, expectedErr) << rows[i].args;
    EXPECT_EQ(st.status, 0) << rows[i].args;
  }
}

// Three kinds of refusal with different results: a missing argument gives the usage line and
// status 1, an index outside 0-254 gives a message but status 0, and a bad unlock argument gives
// status 255.
TEST(InfoctlRejectedInputs, UsageIndexesAndUnlockArguments) {
  KT_REQUIRE_ROOT();
  struct RejectRow {
    const char *args;
    int status;
    const char *out;
    const char *errStart;
  };
  const char *kUnlockErr =
      "[infoctl] unlock() reader:unable to execute semaphore: Invalid argument\n";
  // A bare index out of range prints nothing, but one followed by a command prints -1. The unlock
  // texts are near misses of a valid index: a tail, a sign, a leading zero, a blank, a path.
  // Unlike the index of the other commands, this one must be in its plain form.
  const std::vector<RejectRow> rows = {
      {"", 1, "", "usage: infoctl"},
      {"setlast", 1, "", "usage: infoctl"},
      {"RfTimer", 1, "", "usage: infoctl"},
      {"unlock", 1, "", "usage: infoctl"},
      {"255 status", 0, "-1", "[infoctl] printer index 255 is outside 0-254"},
      {"-1 data", 0, "-1", "[infoctl] printer index -1 is outside 0-254"},
      {"255 setsnmp x", 0, "-1", "[infoctl] printer index 255"},
      {"99999999999 tonerlevelK", 0, "-1", "[infoctl] printer index 99999999999"},
      {"300", 0, "", "[infoctl] printer index 300 is outside 0-254"},
      {"unlock 4x", 255, "", kUnlockErr},
      {"unlock -1", 255, "", kUnlockErr},
      {"unlock 255", 255, "", kUnlockErr},
      {"unlock 04", 255, "", kUnlockErr},
      {"unlock ''", 255, "", kUnlockErr},
      {"unlock ' 4'", 255, "", kUnlockErr},
      {"unlock ../4", 255, "", kUnlockErr},
  };
  // Semaphores of printer 4 exist, so only the argument check can refuse the texts above.
  std::string script = "$HELPER semcreate SEM_STATUS_4 SEM_SETTING_4 SEM_BUSY_4\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    script += "step x" + std::to_string(i) + " $INFOCTL " + rows[i].args + "\n";
  // Read after all the rows: a refused unlock must not have posted any of printer 4's semaphores.
  script += "step sems $HELPER semvalues SEM_STATUS_4 SEM_SETTING_4 SEM_BUSY_4\n";
  // Record 254 is the last valid one. Its community must still be zero, so "255 setsnmp x" was not
  // moved down into range.
  script += "step agent $HELPER get agent 254 2421 8\n";
  const kit::Scenario s = kit::RunScenario(script);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const kit::Step &st = s["x" + std::to_string(i)];
    EXPECT_EQ(st.status, rows[i].status) << rows[i].args;
    EXPECT_EQ(st.out, rows[i].out) << rows[i].args;
    // rfind with position 0 matches at the start only, so this is a prefix test; the next check
    // adds that the message is a single line.
    EXPECT_EQ(st.err.rfind(rows[i].errStart, 0), 0u) << rows[i].args << ": " << st.err;
    EXPECT_EQ(std::count(st.err.begin(), st.err.end(), '\n'), 1) << rows[i].args;
  }
  EXPECT_EQ(s["sems"].out, "SEM_STATUS_4=0 SEM_SETTING_4=0 SEM_BUSY_4=0 ");
  EXPECT_EQ(s["agent"].out, "0000000000000000");
}

// Each printer number has its own combination of present, missing or empty semaphores, so the
// cases can share one scenario without changing each other's counts.
TEST(InfoctlUnlock, PostsTheAgentsSemaphoresOnceEach) {
  KT_REQUIRE_ROOT();
  // The quoted file names below run over the line end on purpose: the semaphore names end in a
  // newline, and a file without it would not be the one that unlock opens.
  const kit::Scenario s = kit::RunScenario(R"sh(
$HELPER semcreate SEM_STATUS_4 SEM_SETTING_4 SEM_BUSY_4 SEM_STATUS_5 SEM_SETTING_5 SEM_BUSY_5
step all $INFOCTL unlock 4
step v1 $HELPER semvalues SEM_STATUS_4 SEM_SETTING_4 SEM_BUSY_4 SEM_STATUS_5 SEM_SETTING_5 SEM_BUSY_5
step again $INFOCTL UNLOCK 4
step v2 $HELPER semvalues SEM_STATUS_4 SEM_SETTING_4 SEM_BUSY_4
step none $INFOCTL unlock 6
$HELPER semcreate SEM_STATUS_7 SEM_BUSY_7
step nosetting $INFOCTL unlock 7
step v7 $HELPER semvalues SEM_STATUS_7 SEM_BUSY_7
$HELPER semcreate SEM_SETTING_9 SEM_BUSY_9
step nostatus $INFOCTL unlock 9
step v9 $HELPER semvalues SEM_SETTING_9 SEM_BUSY_9
$HELPER semcreate SEM_STATUS_8 SEM_SETTING_8
step nobusy $INFOCTL unlock 8
step v8 $HELPER semvalues SEM_STATUS_8 SEM_SETTING_8 SEM_BUSY_8
$HELPER semcreate SEM_STATUS_0 SEM_SETTING_0 SEM_BUSY_0 SEM_STATUS_254 SEM_SETTING_254 SEM_BUSY_254
step zero $INFOCTL unlock 0
step top $INFOCTL unlock 254
step vends $HELPER semvalues SEM_BUSY_0 SEM_BUSY_254
$HELPER semcreate SEM_SETTING_10 SEM_BUSY_10 SEM_STATUS_11 SEM_BUSY_11 SEM_STATUS_12 SEM_SETTING_12
: > "/dev/shm/sem.SEM_STATUS_10
"
: > "/dev/shm/sem.SEM_SETTING_11
"
: > "/dev/shm/sem.SEM_BUSY_12
"
step emptystatus $INFOCTL unlock 10
step emptysetting $INFOCTL unlock 11
step emptybusy $INFOCTL unlock 12
step vempty $HELPER semvalues SEM_SETTING_10 SEM_BUSY_10 SEM_STATUS_11 SEM_BUSY_11 SEM_STATUS_12 SEM_SETTING_12
)sh");
  const std::string kNoSem =
      "[infoctl] unlock() reader:unable to execute semaphore: No such file or directory\n";
  EXPECT_EQ(s["all"].status, 0);
  EXPECT_EQ(s["all"].out + s["all"].err, "");
  // Printer 5's semaphores exist too and stay at 0, so unlock posts those of the given number and
  // no others.
  EXPECT_EQ(s["v1"].out,
            "SEM_STATUS_4=1 SEM_SETTING_4=1 SEM_BUSY_4=1 SEM_STATUS_5=0 SEM_SETTING_5=0 "
            "SEM_BUSY_5=0 ");
  EXPECT_EQ(s["again"].status, 0);
  // A second unlock adds one more to each count; it does not stop at 1.
  EXPECT_EQ(s["v2"].out, "SEM_STATUS_4=2 SEM_SETTING_4=2 SEM_BUSY_4=2 ");
  EXPECT_EQ(s["none"].status, 255);
  EXPECT_EQ(s["none"].err, kNoSem);
  // A missing status or setting semaphore stops before anything is posted.
  EXPECT_EQ(s["nosetting"].status, 255);
  EXPECT_EQ(s["nosetting"].err, kNoSem);
  // Status stays at 0 although it exists, so the setting semaphore is looked up before status is
  // posted.
  EXPECT_EQ(s["v7"].out, "SEM_STATUS_7=0 SEM_BUSY_7=0 ");
  EXPECT_EQ(s["nostatus"].status, 255);
  EXPECT_EQ(s["v9"].out, "SEM_SETTING_9=0 SEM_BUSY_9=0 ");
  // A missing busy semaphore is skipped; the other two are posted.
  EXPECT_EQ(s["nobusy"].status, 0);
  EXPECT_EQ(s["nobusy"].err, "");
  EXPECT_EQ(s["v8"].out, "SEM_STATUS_8=1 SEM_SETTING_8=1 SEM_BUSY_8=absent ");
  EXPECT_EQ(s["zero"].status, 0);
  EXPECT_EQ(s["top"].status, 0);
  // 0 and 254 are the two ends of the accepted range.
  EXPECT_EQ(s["vends"].out, "SEM_BUSY_0=1 SEM_BUSY_254=1 ");
  // An empty semaphore file (it maps, but faults when touched) counts as missing.
  const std::string kBadSem =
      "[infoctl] unlock() reader:unable to execute semaphore: Invalid argument\n";
  for (const char *tag : {"emptystatus", "emptysetting"}) {
    EXPECT_EQ(s[tag].status, 255) << tag;
    EXPECT_EQ(s[tag].err, kBadSem) << tag;
  }
  // An empty busy file is passed over like a missing one, and status and setting of printer 12 are
  // still posted.
  EXPECT_EQ(s["emptybusy"].status, 0);
  EXPECT_EQ(s["emptybusy"].err, "");
  EXPECT_EQ(s["vempty"].out,
            "SEM_SETTING_10=0 SEM_BUSY_10=0 SEM_STATUS_11=0 SEM_BUSY_11=0 SEM_STATUS_12=1 "
            "SEM_SETTING_12=1 ");
}

}  // namespace

namespace {

// Help needs neither the store nor root, so the built program is run directly. Unlike the usage
// line for a missing argument, this text goes to standard output with status 0.
TEST(InfoctlHelp, UsageOnStandardOutput) {
  for (const char *flag : {"--help", "-h"}) {
    kt::ProcessOptions opt;
    opt.argv = {kt::BuildDir() + "/infoctl/infoctl", flag};
    kt::ProcessResult r = kt::RunProcess(opt);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: infoctl", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("infoctl(1)"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
