// SPDX-License-Identifier: Apache-2.0
// krStatusAgent QUEUE INDEX: the status agent that jobwatch starts for each supported printer.
// Reads the printer's toner levels over SNMP, writes them into its record of the status store,
// and serves posts of its semaphores (infoctl unlock) with a fresh read until its time is up.
#include <chrono>
#include <cstdio>
#include <string>

#include "agent_io.h"
#include "agent_logic.h"
#include "reader.h"

namespace {

using namespace kavren;
using namespace kavren::agent;

constexpr const char *kProgram = "krStatusAgent";

int Fail(int status, const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return status;
}

// The URI's scheme only: a device URI may carry a password.
std::string SchemeOf(const std::string &uri) {
  const std::size_t colon = uri.find(':');
  return colon == std::string::npos ? std::string("?") : uri.substr(0, colon);
}

// One read of the printer and the write of the toner bytes. Asks with SNMPv2c, and with
// SNMPv1 when that gets no answer.
void ReadAndStore(int index, const std::string &uri) {
  mib::Options options;
  if (std::optional<std::string> community = StoredCommunity(index)) options.community = *community;
  mib::PrinterStatus status;
  std::string error;
  bool ok = mib::ReadPrinterStatus(uri, options, &status, &error);
  if (!ok && error.rfind("no answer", 0) == 0) {
    options.version = 1;
    options.budgetMs = 3000;
    ok = mib::ReadPrinterStatus(uri, options, &status, &error);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: printer %d: %s; toner levels unknown\n", kProgram, index,
                 error.c_str());
    status = mib::PrinterStatus{};
  }
  if (!WriteTonerBytes(index, TonerBytesOf(status)))
    std::fprintf(stderr, "%s: printer %d: cannot attach the status store\n", kProgram, index);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return Fail(2, "usage: krStatusAgent QUEUE INDEX");
  const std::string queue = argv[1];
  const std::optional<int> index = ParseIndex(argv[2]);
  if (!index) return Fail(2, "printer index \"" + std::string(argv[2]) + "\" is not 0-254");
  if (queue.empty() || queue.size() > 1023) return Fail(2, "no usable queue name");
  const std::optional<std::string> uri = DeviceUriOfQueue(queue);
  if (!uri) return Fail(1, "no CUPS queue \"" + queue + "\" with a device URI");
  if (!mib::SnmpHostOfDeviceUri(*uri))
    return Fail(1, "queue \"" + queue + "\" is no network printer (device URI scheme " +
                       SchemeOf(*uri) + ")");

  const auto start = std::chrono::steady_clock::now();
  AgentSemaphores semaphores(*index);
  if (!semaphores.error().empty())
    std::fprintf(stderr, "%s: %s; reading once\n", kProgram, semaphores.error().c_str());
  semaphores.Drain();  // a post made while no agent ran is answered by this first read
  ReadAndStore(*index, *uri);
  if (!semaphores.error().empty()) return 0;

  // Serve posts until the time from RfTimer is up; RfTimer is read again after each wait, so
  // a changed period takes effect at once.
  for (;;) {
    const double serve = ServeSeconds(StoredRfTimer().value_or(0));
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(serve));
    const auto sliceEnd =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (semaphores.WaitForPost(sliceEnd)) ReadAndStore(*index, *uri);
  }
  return 0;
}
