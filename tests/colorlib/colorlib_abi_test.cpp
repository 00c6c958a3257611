// SPDX-License-Identifier: Apache-2.0
// The exported interface of the five built libraries: names, refusals, handles and the
// one-line-in, one-line-out contract of VXRCMS.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "colorlib_loader.h"
#include "paths.h"

namespace {

using clt::ColorLib;
using clt::DefaultLib;
using clt::PageSetup;

const char *const kLibraries[] = {"KRTBL1Zcl.so", "KRTBL2Zcl.so", "KRTBL5Zcl.so", "KRTBL6Zcl.so",
                                  "KRTBL7Zcl.so"};

// Defined global symbols of a shared library's dynamic symbol table (64-bit ELF).
std::set<std::string> ExportedSymbols(const std::string &path) {
  const std::string f = kt::ReadFile(path);
  std::set<std::string> names;
  if (f.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shoff + eh.e_shnum * sizeof(Elf64_Shdr) > f.size())
    return names;
  auto section = [&](int i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, f.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  for (int i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr str = section(static_cast<int>(sh.sh_link));
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, f.data() + sh.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.insert(f.data() + str.sh_offset + sym.st_name);
    }
  }
  return names;
}

unsigned char g_line[4 * 512 / 8];
int g_unlocks = 0;
unsigned char *Lock() {
  return g_line;
}
void Unlock() {
  ++g_unlocks;
}

TEST(ColorlibAbi, EveryLibraryLoadsAndExportsExactlyTheNineEntryPoints) {
  const std::set<std::string> expected = {
      "InitVXRCMS",         "StartAdjustJob",       "CreateVXRCMS",
      "UpdateScreenThread", "UpdateScreenTonerTRC", "VXRCMS",
      "EndVXRCMS",          "StartColorAdjust",     "UpdateScreenTRC"};
  for (const char *name : kLibraries) {
    SCOPED_TRACE(name);
    const std::string path = kt::ColorLibDir() + "/" + name;
    ColorLib lib(path);
    ASSERT_TRUE(lib.ok()) << lib.error() << " missing " << lib.missing().size();
    // Nothing else may leak into the dynamic symbol table (an exported C++ helper could
    // bind to another library's symbol of the same name).
    EXPECT_EQ(ExportedSymbols(path), expected);
  }
}

TEST(ColorlibAbi, InitRefusesBadRecords) {
  ColorLib &lib = DefaultLib();
  ASSERT_TRUE(lib.ok()) << lib.error();
  struct Case {
    const char *name;
    int width;
    unsigned char kind[4];
    bool callbacks;
  };
  const Case cases[] = {
      {"width 0", 0, {2, 4, 1, 1}, true},
      {"width not a multiple of 8", 1001, {2, 4, 1, 1}, true},
      {"width beyond any paper", 1 << 20, {2, 4, 1, 1}, true},
      {"unknown kind", 512, {2, 9, 1, 1}, true},
      {"kind all zero", 512, {0, 0, 0, 0}, true},
      {"no callbacks", 512, {2, 4, 1, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PageSetup setup;
    setup.width = c.width;
    std::vector<unsigned char> rec =
        clt::RenderRecord(setup, c.callbacks ? Lock : nullptr, c.callbacks ? Unlock : nullptr);
    std::memcpy(rec.data() + VXR_OFF_KIND, c.kind, 4);
    EXPECT_LT(lib.Init(rec.data()), 0);
  }
  EXPECT_LT(lib.Init(nullptr), 0);
}

TEST(ColorlibAbi, BadHandlesAndArgumentsAreRefused) {
  ColorLib &lib = DefaultLib();
  ASSERT_TRUE(lib.ok()) << lib.error();
  PageSetup setup;
  std::vector<unsigned char> rec = clt::RenderRecord(setup, Lock, Unlock);
  std::vector<unsigned char> adj = clt::AdjustRecord(setup);
  const int job = lib.Init(rec.data());
  ASSERT_GE(job, 0);
  for (int bad : {-1, 100000}) {
    SCOPED_TRACE(bad);
    EXPECT_LT(lib.StartAdjust(bad, adj.data()), 0);
    EXPECT_LT(lib.Create(bad), 0);
    EXPECT_LT(lib.ScreenThread(bad, 4, 0), 0);
    EXPECT_LT(lib.TonerTRC(bad, 0, 0), 0);
    EXPECT_LT(lib.Render(bad, g_line, 0, 1, 0), 0);
    EXPECT_LT(lib.End(bad), 0);
  }
  EXPECT_LT(lib.ScreenThread(job, 4, 4), 0);
  EXPECT_LT(lib.ScreenThread(job, 0, 0), 0);
  EXPECT_LT(lib.ScreenThread(job, 4, -1), 0);
  EXPECT_LT(lib.TonerTRC(job, 4, 0), 0);
  EXPECT_LT(lib.Render(job, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(lib.ColorAdjust(job, adj.data()), 0);
  EXPECT_EQ(lib.ScreenTRC(job, nullptr), 0);
  EXPECT_EQ(lib.End(job), 0);
  EXPECT_LT(lib.End(job), 0) << "a job ends once";
  EXPECT_LT(lib.Create(job), 0) << "an ended handle is dead";
}

TEST(ColorlibAbi, HandlesAreDistinctWhileAliveAndReusedAfterEnd) {
  ColorLib &lib = DefaultLib();
  ASSERT_TRUE(lib.ok()) << lib.error();
  PageSetup setup;
  std::vector<unsigned char> rec = clt::RenderRecord(setup, Lock, Unlock);
  std::set<int> handles;
  std::vector<int> jobs;
  for (int i = 0; i < 16; ++i) {
    jobs.push_back(lib.Init(rec.data()));
    ASSERT_GE(jobs.back(), 0);
    handles.insert(jobs.back());
  }
  EXPECT_EQ(handles.size(), jobs.size());
  for (int j : jobs) EXPECT_EQ(lib.End(j), 0);
  // Pages come and go for a whole job; the table must not run out.
  for (int i = 0; i < 1000; ++i) {
    const int j = lib.Init(rec.data());
    ASSERT_GE(j, 0) << "after " << i << " pages";
    ASSERT_EQ(lib.End(j), 0);
  }
}

TEST(ColorlibAbi, EachLineComesBackThroughLockAndUnlockInOrder) {
  ColorLib &lib = DefaultLib();
  ASSERT_TRUE(lib.ok()) << lib.error();
  PageSetup setup;
  // Three different lines handed in one call must equal three single-line calls.
  std::vector<unsigned char> px(3 * setup.width * 3, 255);
  for (int x = 0; x < setup.width; ++x) {
    px[(0 * setup.width + x) * 3 + 0] = 0;                                   // cyan line
    px[(1 * setup.width + x) * 3 + 1] = 0;                                   // magenta line
    for (int ch = 0; ch < 3; ++ch) px[(2 * setup.width + x) * 3 + ch] = 40;  // dark grey
  }
  static std::vector<std::vector<unsigned char>> delivered;
  struct Cb {
    static unsigned char *Lock() { return g_line; }
    static void Unlock() { delivered.emplace_back(g_line, g_line + sizeof g_line); }
  };
  std::vector<unsigned char> rec = clt::RenderRecord(setup, Cb::Lock, Cb::Unlock);
  auto run = [&](bool oneCall) {
    delivered.clear();
    const int job = lib.Init(rec.data());
    EXPECT_GE(job, 0);
    lib.Create(job);
    lib.ScreenThread(job, 1, 0);
    if (oneCall) {
      EXPECT_EQ(lib.Render(job, px.data(), 0, 3, 5), 0);
    } else {
      for (int l = 0; l < 3; ++l)
        EXPECT_EQ(lib.Render(job, px.data() + l * setup.width * 3, 0, 1, 5 + l), 0);
    }
    lib.End(job);
    return delivered;
  };
  const auto single = run(false);
  const auto batch = run(true);
  ASSERT_EQ(single.size(), 3u);
  EXPECT_EQ(batch, single);
  const int b = setup.width / 8;
  auto ink = [&](int line, int plane) {
    int n = 0;
    for (int i = 0; i < b; ++i) n += __builtin_popcount(single[line][plane * b + i]);
    return n;
  };
  EXPECT_GT(ink(0, 0), 0);
  EXPECT_EQ(ink(0, 1), 0);  // the cyan line came first
  EXPECT_GT(ink(1, 1), 0);
  EXPECT_EQ(ink(1, 0), 0);
  EXPECT_GT(ink(2, 3), 0);  // the dark line last
}

}  // namespace
