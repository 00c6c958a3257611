// SPDX-License-Identifier: Apache-2.0
// Plays the status agent's side of the store in tests: reads and writes raw bytes of the two
// segments, makes a segment too small to open, creates named semaphores and reports them.
//
//   put printer|agent INDEX OFFSET hex|text|int VALUE   write bytes into a record
//   get printer|agent INDEX OFFSET LENGTH               print bytes of a record as hex
//   fill printer|agent BYTE                             fill a whole segment with one byte
//   small KEY                                           create a 16-byte segment with KEY
//   semcreate NAME...                                   create NAME + newline, value 0
//   semvalues NAME...                                   print NAME=VALUE or NAME=absent
#include <fcntl.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr key_t kPrinterKey = 0x52029884;
constexpr std::size_t kPrinterRecord = 3152;
constexpr key_t kAgentKey = 0x520281F8;
constexpr std::size_t kAgentRecord = 3453;
constexpr int kRecords = 255;

int Fail(const char *what) {
  std::perror(what);
  return 2;
}

unsigned char *Attach(const std::string &segment, std::size_t *recordSize) {
  const bool printer = segment == "printer";
  *recordSize = printer ? kPrinterRecord : kAgentRecord;
  const int id =
      shmget(printer ? kPrinterKey : kAgentKey, kRecords * *recordSize, IPC_CREAT | 0666);
  if (id < 0) return nullptr;
  void *p = shmat(id, nullptr, 0);
  return p == reinterpret_cast<void *>(-1) ? nullptr : static_cast<unsigned char *>(p);
}

std::string Bytes(const std::string &kind, const std::string &value) {
  std::string out;
  if (kind == "text") return value + '\0';
  if (kind == "int") {
    const auto v = static_cast<std::uint32_t>(std::strtol(value.c_str(), nullptr, 10));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  }
  for (std::size_t i = 0; i + 1 < value.size(); i += 2)
    out += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if ((cmd == "put" && argc == 7) || (cmd == "get" && argc == 6) || (cmd == "fill" && argc == 4)) {
    std::size_t recordSize = 0;
    unsigned char *base = Attach(argv[2], &recordSize);
    if (!base) return Fail("helper attach");
    if (cmd == "fill") {
      std::memset(base, std::atoi(argv[3]), kRecords * recordSize);
    } else {
      unsigned char *at = base + std::atoi(argv[3]) * recordSize + std::atoi(argv[4]);
      if (cmd == "put") {
        const std::string bytes = Bytes(argv[5], argv[6]);
        std::memcpy(at, bytes.data(), bytes.size());
      } else {
        for (int i = 0; i < std::atoi(argv[5]); ++i) std::printf("%02x", at[i]);
      }
    }
    shmdt(base);
    return 0;
  }
  if (cmd == "small" && argc == 3) {
    const key_t key = static_cast<key_t>(std::strtoul(argv[2], nullptr, 0));
    return shmget(key, 16, IPC_CREAT | 0666) < 0 ? Fail("helper small") : 0;
  }
  if (cmd == "semcreate" || cmd == "semvalues") {
    for (int i = 2; i < argc; ++i) {
      const std::string name = std::string(argv[i]) + "\n";
      sem_t *s = cmd == "semcreate" ? sem_open(name.c_str(), O_CREAT | O_EXCL, 0666, 0)
                                    : sem_open(name.c_str(), 0);
      if (s == SEM_FAILED) {
        if (cmd == "semcreate") return Fail("helper semcreate");
        std::printf("%s=absent ", argv[i]);
        continue;
      }
      int value = -1;
      sem_getvalue(s, &value);
      if (cmd == "semvalues") std::printf("%s=%d ", argv[i], value);
      sem_close(s);
    }
    return 0;
  }
  std::fprintf(stderr, "store_helper: bad arguments\n");
  return 2;
}
