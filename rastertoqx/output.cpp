// SPDX-License-Identifier: Apache-2.0
#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kOutBufferSize = 65536;
unsigned char g_outBuffer[kOutBufferSize];  // pending bytes of the printer stream
std::size_t g_outUsed = 0;
bool g_outFailed = false;  // a write failed: the stream is broken, later bytes are dropped

bool WriteAll(const unsigned char *p, std::size_t len) {
  if (g_outFailed) return false;
  while (len > 0) {
    ssize_t w = write(1, p, len);
    if (w > 0) {
      p += w;
      len -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pfd{1, POLLOUT, 0};
      poll(&pfd, 1, -1);
      continue;
    }
    std::fprintf(stderr, "ERROR: Unable to write print data: %s\n",
                 w < 0 ? std::strerror(errno) : "no progress");
    g_outFailed = true;
    return false;
  }
  return true;
}

}  // namespace

void StartPrinterStream() {
  g_outUsed = 0;
  g_outFailed = false;
}

bool OutFlush() {
  const bool ok = WriteAll(g_outBuffer, g_outUsed);
  g_outUsed = 0;
  return ok;
}

bool OutputFailed() {
  return g_outFailed;
}

void OutWrite(const void *data, std::size_t len) {
  if (g_outFailed) return;
  const unsigned char *p = static_cast<const unsigned char *>(data);
  if (len >= kOutBufferSize) {
    OutFlush();
    WriteAll(p, len);
    return;
  }
  if (g_outUsed + len > kOutBufferSize) OutFlush();
  std::memcpy(g_outBuffer + g_outUsed, p, len);
  g_outUsed += len;
}

void OutText(const std::string &text) {
  OutWrite(text.data(), text.size());
}
