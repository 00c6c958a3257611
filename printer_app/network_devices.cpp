// SPDX-License-Identifier: Apache-2.0
#include "network_devices.h"

#include <cups/cups.h>
#include <netdb.h>
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace kpa {
namespace {

// Collects the print data of an ipp, ipps or lpd device in a temporary file and sends it as one
// job when SendNetworkJob is called. Opening a device parses its URI, checks that the printer can
// be reached and attaches a NetworkJob to the device; writes append to that job's file, and
// closing frees it. The set g_Jobs, guarded by g_JobsLock, tells these jobs from the private data
// of other schemes' devices. SendNetworkJob has to come before the device is closed, because
// closing discards whatever was not sent.
struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

// A TCP connection, closed with the object.
struct Connection {
  // Negative means not connected, and the destructor then closes nothing.
  int fd = -1;
  Connection() = default;
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection() {
    if (fd >= 0) close(fd);
  }
};

// One job on an ipp, ipps or lpd device: where it goes, the stream written so far, and for
// lpd the connection opened with the device.
struct NetworkJob {
  std::string uri, scheme, host, resource, name;
  int port = 0;
  // Comes from tmpfile, so the file disappears when it is closed.
  std::unique_ptr<FILE, FileCloser> data;
  Connection lpd;
  bool sent = false;
};

// The jobs of open devices of our schemes: a device of another scheme has PAPPL's own data.
std::mutex g_JobsLock;
// Holds pointers without owning them; the device's data pointer carries the ownership until the
// device is closed.
std::set<const NetworkJob *> g_Jobs;

// For a device of another scheme the cast pointer is meaningless, so it is only compared with the
// set and not dereferenced before it is found there.
NetworkJob *OurJob(pappl_device_t *device) {
  auto *job = static_cast<NetworkJob *>(papplDeviceGetData(device));
  std::lock_guard<std::mutex> lock(g_JobsLock);
  return g_Jobs.count(job) ? job : nullptr;
}

bool Connect(const std::string &host, int port, Connection *c, std::string *err) {
  addrinfo hints{}, *list = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    *err = std::string("unable to look up ") + host + ": " + gai_strerror(rc);
    return false;
  }
  int lastErrno = 0;
  // Tries the addresses in the order of the lookup, and ends with the first that connects.
  for (addrinfo *a = list; a && c->fd < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      c->fd = fd;
    } else {
      // Saved before close, which may change errno.
      lastErrno = errno;
      close(fd);
    }
  }
  freeaddrinfo(list);
  if (c->fd < 0)
    *err = "unable to connect to " + host + ":" + service + ": " + std::strerror(lastErrno);
  return c->fd >= 0;
}

bool SendAll(int fd, const void *buf, std::size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // send may take only part of the data; the loop goes on with the rest.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// An LPD command or file, then the server's one-byte acknowledgement (0: accepted).
bool LpdStep(int fd, const std::string &bytes, const char *what, std::string *err) {
  // Starts as a refusal, so a failed send or a closed connection ends in the same error as a
  // nonzero answer.
  char ack = 1;
  ssize_t got = 0;
  if (SendAll(fd, bytes.data(), bytes.size())) {
    do {
      got = recv(fd, &ack, 1, 0);
    } while (got < 0 && errno == EINTR);
  }
  if (got == 1 && ack == 0) return true;
  *err = std::string("the LPD server refused the ") + what;
  return false;
}

bool SendLpd(const NetworkJob &job, std::string *err) {
  // Shared by all jobs of the process and atomic, so jobs sent at the same time draw successive
  // numbers.
  static std::atomic<unsigned> counter{0};
  const Connection &c = job.lpd;
  char number[4];
  // Three digits, as LPD file names carry them: process 4321 with the counter at 5 gives "326",
  // and the data file is "dfA326" plus the host name.
  std::snprintf(number, sizeof number, "%03u",
                (static_cast<unsigned>(getpid()) + counter++) % 1000);
  char self[256] = "localhost";
  // The last byte is left out, so the name stays terminated even when it is cut off.
  gethostname(self, sizeof self - 1);
  const std::string dataName = std::string("dfA") + number + self;
  const std::string control = LpdControlFile(self, cupsUser(), job.name, dataName);
  // The LPD data file command states the size before the data, so it is measured first; the rewind
  // then puts reading back at the start.
  std::fseek(job.data.get(), 0, SEEK_END);
  const long size = std::ftell(job.data.get());
  std::rewind(job.data.get());
  const std::string nul(1, '\0');
  // Each step waits for the server's acknowledgement, and the first refusal ends the chain. The
  // order is the protocol's: receive a job for the queue, announce the control file, send it with
  // a closing zero byte, then announce the data file.
  if (!LpdStep(c.fd, "\002" + LpdQueue(job.resource) + "\n", "queue", err) ||
      !LpdStep(c.fd, "\002" + std::to_string(control.size()) + " cfA" + number + self + "\n",
               "control file", err) ||
      !LpdStep(c.fd, control + nul, "control file", err) ||
      !LpdStep(c.fd, "\003" + std::to_string(size) + " " + dataName + "\n", "data file", err))
    return false;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, job.data.get())) > 0;) {
    if (!SendAll(c.fd, buf, n)) {
      *err = "the LPD server closed the connection";
      return false;
    }
  }
  // A zero byte ends the data file, and the server's answer to it decides whether the job was
  // accepted.
  return LpdStep(c.fd, nul, "print data", err);
}

bool SendIpp(const NetworkJob &job, std::string *err) {
  // An ipps printer gets an encrypted connection from the start; for ipp, encryption is used only
  // if requested.
  const http_encryption_t encryption =
      job.scheme == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  http_t *http =
      httpConnect2(job.host.c_str(), job.port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr);
  if (!http) {
    *err = "unable to connect to " + job.host + ":" + std::to_string(job.port) + ": " +
           cupsLastErrorString();
    return false;
  }
  std::fseek(job.data.get(), 0, SEEK_END);
  const long size = std::ftell(job.data.get());
  std::rewind(job.data.get());
  ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, job.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/octet-stream");
  const char *resource = job.resource.empty() ? "/" : job.resource.c_str();
  // The length is the whole body: the request's attributes, then the document.
  http_status_t status =
      cupsSendRequest(http, request, resource, ippLength(request) + static_cast<size_t>(size));
  char buf[65536];
  // Goes on only while the server answers CONTINUE, so an early refusal stops the upload.
  for (std::size_t n;
       status == HTTP_STATUS_CONTINUE && (n = std::fread(buf, 1, sizeof buf, job.data.get())) > 0;)
    status = cupsWriteRequestData(http, buf, n);
  ippDelete(request);
  // Reading the response sets the status tested next; its attributes are not needed.
  ippDelete(cupsGetResponse(http, resource));
  const bool ok = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (!ok) *err = std::string("the printer refused the job: ") + cupsLastErrorString();
  httpClose(http);
  return ok;
}

bool OpenNetworkDevice(pappl_device_t *device, const char *uri, const char *name) {
  // Owned here until the end, so each early return frees the job with its file and connection.
  auto job = std::make_unique<NetworkJob>();
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    papplDeviceError(device, "Bad device URI '%s'.", uri);
    return false;
  }
  job->uri = uri;
  job->scheme = scheme;
  job->host = host;
  job->resource = resource;
  job->name = name ? name : "job";
  // 515 is the standard LPD port, used when the URI leaves the port at 0.
  job->port = job->scheme == "lpd" && port == 0 ? 515 : port;
  // An unreachable printer fails the job now rather than after it has been rendered; an LPD
  // job goes over this connection.
  std::string err;
  // For ipp and ipps this connection is only a test: it closes on return, and SendIpp opens its
  // own.
  Connection probe;
  if (!Connect(job->host, job->port, job->scheme == "lpd" ? &job->lpd : &probe, &err)) {
    papplDeviceError(device, "%s", err.c_str());
    return false;
  }
  job->data.reset(std::tmpfile());
  if (!job->data) {
    papplDeviceError(device, "Unable to create a temporary file: %s", std::strerror(errno));
    return false;
  }
  std::lock_guard<std::mutex> lock(g_JobsLock);
  // Registered before the device gets the pointer, so OurJob recognises it from then on.
  g_Jobs.insert(job.get());
  papplDeviceSetData(device, job.release());
  return true;
}

ssize_t WriteNetworkDevice(pappl_device_t *device, const void *buffer, size_t bytes) {
  auto *job = static_cast<NetworkJob *>(papplDeviceGetData(device));
  if (!job || std::fwrite(buffer, 1, bytes, job->data.get()) != bytes) return -1;
  return static_cast<ssize_t>(bytes);
}

ssize_t ReadNetworkDevice(pappl_device_t *, void *, size_t) {
  return 0;
}

// A job that was not sent (failed or canceled) ends with its device, unsent.
void CloseNetworkDevice(pappl_device_t *device) {
  // OurJob has released the lock by the time it returns; g_JobsLock is not recursive, so it can be
  // taken again below.
  std::unique_ptr<NetworkJob> job(OurJob(device));
  if (!job) return;
  papplDeviceSetData(device, nullptr);
  // Declared after the job, so the lock is released first and the job is freed, with its file and
  // connection, outside it.
  std::lock_guard<std::mutex> lock(g_JobsLock);
  g_Jobs.erase(job.get());
}

}  // namespace

bool SendNetworkJob(pappl_device_t *device, std::string *err) {
  NetworkJob *job = device ? OurJob(device) : nullptr;
  // No device, a device of another scheme and a job already sent all count as success with nothing
  // to do.
  if (!job || job->sent) return true;
  // Set before the attempt, so the data goes out at most once.
  job->sent = true;
  // Two buffers are emptied in order: PAPPL's into the file through WriteNetworkDevice, then
  // stdio's into the file itself.
  if (papplDeviceFlush(device), std::fflush(job->data.get()) != 0) {
    *err = std::string("unable to keep the job: ") + std::strerror(errno);
    return false;
  }
  return job->scheme == "lpd" ? SendLpd(*job, err) : SendIpp(*job, err);
}

std::string LpdQueue(const std::string &resource) {
  std::string q = resource;
  while (!q.empty() && q.front() == '/') q.erase(0, 1);
  // "/office?x=1" becomes "office", while "/" leaves nothing and falls back to "lp".
  if (std::size_t opts = q.find('?'); opts != std::string::npos) q.resize(opts);
  return q.empty() ? "lp" : q;
}

std::string LpdControlFile(const std::string &host, const std::string &user,
                           const std::string &jobName, const std::string &dataFileName) {
  // One line per command: the texts lose line breaks, which would end a command early.
  auto line = [](std::string s) {
    for (char &ch : s)
      if (ch == '\n' || ch == '\r') ch = ' ';
    return s;
  };
  // The lowercase l line asks for the data file to be printed as it is, control characters
  // included, and the U line for its removal afterwards.
  return "H" + line(host) + "\nP" + line(user) + "\nJ" + line(jobName) + "\nl" + dataFileName +
         "\nU" + dataFileName + "\nN" + line(jobName) + "\n";
}

void AddNetworkDeviceSchemes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // PAPPL adds its own schemes (file, socket, usb, dnssd, snmp) only while it has none:
    // the first lookup makes it add them before ours.
    papplDeviceIsSupported("socket://localhost");
    // None of these schemes is given a list, status or device ID callback, so such printers are
    // not discovered here and have to be added by URI.
    for (const char *scheme : {"ipp", "ipps", "lpd"})
      papplDeviceAddScheme(scheme, PAPPL_DEVTYPE_CUSTOM_NETWORK, nullptr, OpenNetworkDevice,
                           CloseNetworkDevice, ReadNetworkDevice, WriteNetworkDevice, nullptr,
                           nullptr);
  });
}

}  // namespace kpa
