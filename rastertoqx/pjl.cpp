// SPDX-License-Identifier: Apache-2.0
#include "pjl.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "command_blocks.h"
#include "job_state.h"
#include "output.h"
#include "page_limits.h"
#include "signals.h"
#include "utf8_cut.h"

namespace {

constexpr char kUel[] = "\x1b%-12345X";

std::string FormatLocal(const char *pattern) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[255] = {};
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}

std::string SetLine(const char *key, long value) {
  char line[kPjlLineMax + 1];
  std::snprintf(line, sizeof line, "@PJL SET %s=%ld\r\n", key, value);
  return line;
}

}  // namespace

std::string getDate() {
  return FormatLocal("%m/%d/%Y");
}
std::string getTime() {
  return FormatLocal("%H:%M:%S");
}

std::string JobAttrLine(const char *key, const std::string &value) {
  std::string line = std::string("@PJL SET JOBATTR=") + key + ":";
  std::size_t room = kPjlLineMax - 2 > line.size() ? kPjlLineMax - 2 - line.size() : 0;
  std::string v = kavren::CutUtf8(value, room);
  for (char &c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return line + v + "\r\n";
}

uint32_t DuplexSheetFigure(int page, const cups_page_header2_t &header) {
  if (HeaderCollated(header)) return static_cast<uint32_t>(page) * header.NumCopies / 2 + 1;
  return static_cast<uint32_t>(page / 2 + 1);
}

int DuplexPageCount(int page, int oddPage) {
  return oddPage == 1 ? page - 1 : page;
}

std::string BuildJobHeader(const Job &job, const cups_page_header2_t &header, uint8_t mode,
                           const char *title, const char *user, const std::string &host,
                           const std::string &date, const std::string &time) {
  std::string out = kUel;
  out += "@PJL JOB NAME=PRINTER\r\n";
  out += JobAttrLine("HST", host);
  out += JobAttrLine("USR", user ? user : "");
  out += JobAttrLine("DOC", title ? title : "");
  out += JobAttrLine("DATE", date);
  out += JobAttrLine("TIME", time);
  if (job.g_DuplexMode == 0) {
    out += "@PJL SET DUPLEX=OFF\r\n";
  } else {
    out += "@PJL SET DUPLEX=ON\r\n";
    out += SetLine("MDPXS", DuplexSheetFigure(job.Page, header));
    out += JobAttrLine("PCNT", std::to_string(DuplexPageCount(job.Page, job.isOddPage)));
  }
  out += SetLine("MEDIASOURCE", 0);
  out += header.cupsBitsPerPixel == 8 ? "@PJL SET RENDERMODE=GRAYSCALE\r\n"
                                      : "@PJL SET RENDERMODE=COLOR\r\n";
  out += SetLine("RESOLUTION", header.HWResolution[0]);
  out += SetLine("BITSPERPIXEL", IsOneBitEngine ? 1 : 2);
  if (HeaderCollated(header))
    out += SetLine("QTY", 1);
  else
    out += SetLine("COPIES", header.NumCopies);
  out += "@PJL ENTER LANGUAGE=QXPL\r\n";
  unsigned char block[kBlockSize];
  BuildJobStartBlock(block, mode,
                     HeaderCollated(header) ? 1 : static_cast<uint16_t>(header.NumCopies));
  out.append(reinterpret_cast<const char *>(block), kBlockSize);
  return out;
}

void Setup(const Job &job, const cups_page_header2_t &header, uint8_t mode, const char *title,
           const char *user) {
  char host[256] = {};
  gethostname(host, 255);
  OutText(BuildJobHeader(job, header, mode, title, user, host, getDate(), getTime()));
  NoteJobHeaderSent();
}

void WriteJobTrailer() {
  OutWrite(kUel, sizeof kUel - 1);
  OutText(Canceled ? "@PJL EOJ Abort\r\n" : "@PJL EOJ\r\n");
  OutFlush();
}
