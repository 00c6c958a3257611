// SPDX-License-Identifier: Apache-2.0
#include "scenario.h"

#include <gtest/gtest.h>

#include <sstream>

#include "paths.h"

namespace kit {
namespace {

// Runs a test's shell script behind a preamble of helper functions and turns its stdout back into
// steps. The shell's step prints one line per command, "@tag status xHEX xHEX"; RunScenario picks
// out those lines, and tests look them up by tag. Hex keeps newlines and NUL bytes on one line,
// and the leading x keeps a field present when the output was empty. The functions share the
// variables t, r, i, q and p with the script, so a call can overwrite a value the script holds in
// one of them.
const char *kPreamble = R"sh(
step() {
  t=$1; shift
  "$@" >/tmp/.step.out 2>/tmp/.step.err; r=$?
  printf '@%s %d x%s x%s\n' "$t" "$r" "$(od -An -v -tx1 </tmp/.step.out | tr -d ' \n')" \
    "$(od -An -v -tx1 </tmp/.step.err | tr -d ' \n')"
}
cups_up() {
  mkdir -p /tmp/cups && chmod 0755 /tmp/cups
  sh "$SANDBOX" up /tmp/cups >/dev/null || exit 97
  trap 'sh "$SANDBOX" down /tmp/cups' EXIT
  export CUPS_SERVER=/tmp/cups/cups.sock
}
wait_file() {
  i=0; while [ ! -e "$1" ]; do i=$((i+1)); [ $i -lt 100 ] || return 1; sleep 0.05; done
}
add_queue() {
  q=$1; p=$2; shift 2
  sed "s/@PRODUCT@/$p/" "$FIXTURES/product.ppd.in" >/tmp/$q.ppd
  lpadmin -p "$q" -E -v file:///dev/null -P /tmp/$q.ppd "$@" 2>/tmp/.lpadmin.err ||
    { echo "lpadmin $q failed:" >&2; cat /tmp/.lpadmin.err >&2; exit 98; }
}
)sh";

std::string Unhex(const std::string &hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

std::string Hex(const std::string &bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const Step &Scenario::operator[](const std::string &tag) const {
  // Static, so the returned reference stays valid. Its status of -1 and empty texts let the test
  // go on after the recorded failure.
  static const Step missing;
  auto it = steps.find(tag);
  if (it == steps.end()) {
    ADD_FAILURE() << "no step " << tag << "; script stderr:\n" << process.err;
    return missing;
  }
  return it->second;
}

Scenario RunScenario(const std::string &script, const std::map<std::string, std::string> &extra) {
  const std::string build = kt::BuildDir();
  kt::ProcessOptions opt;
  opt.argv = {"/bin/sh", kt::SourceDir() + "/tests/support/privtmp.sh", "/bin/sh", "-c",
              std::string(kPreamble) + script};
  opt.env = kt::CurrentEnvironment();
  // A default printer or server from the caller's environment would otherwise steer the CUPS tools
  // in the script.
  opt.env.erase("LPDEST");
  opt.env.erase("PRINTER");
  opt.env.erase("CUPS_SERVER");
  opt.env["HOME"] = "/tmp";  // the private /tmp: no user lpoptions
  opt.env["INFOCTL"] = build + "/infoctl/infoctl";
  opt.env["JOBWATCH"] = build + "/jobwatch/jobwatch";
  opt.env["HELPER"] = build + "/tests/infoctl/infoctl_store_helper";
  opt.env["SANDBOX"] = kt::SourceDir() + "/tests/support/cups-sandbox.sh";
  opt.env["FIXTURES"] = kt::SourceDir() + "/tests/infoctl";
  // The private /tmp hides a checkout or build that lives under /tmp; keep them reachable.
  opt.env["KEEP_TMP"] = kt::SourceDir() + " " + build;
  // Last, so that a test can replace the values set above.
  for (const auto &[k, v] : extra) opt.env[k] = v;

  Scenario s;
  s.process = kt::RunProcess(opt);
  std::istringstream lines(s.process.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '@') continue;
    std::istringstream fields(line.substr(1));
    std::string tag, out, err;
    Step step;
    fields >> tag >> step.status >> out >> err;
    step.out = Unhex(out.substr(1));
    step.err = Unhex(err.substr(1));
    // A tag used twice keeps only its later record.
    s.steps[tag] = step;
  }
  return s;
}

}  // namespace kit
