// SPDX-License-Identifier: Apache-2.0
#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <memory>

#include "product/models.h"
#include "queues.h"

namespace kavren {
namespace {

struct PpdCloser {
  void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// The destination list, freed on scope exit.
class Dests {
 public:
  Dests() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~Dests() { cupsFreeDests(count_, dests_); }
  Dests(const Dests &) = delete;
  Dests &operator=(const Dests &) = delete;
  const cups_dest_t *begin() const { return dests_; }
  const cups_dest_t *end() const { return dests_ + count_; }

 private:
  cups_dest_t *dests_ = nullptr;
  int count_ = 0;
};

// Fetches the queue's PPD into a temporary file, opens it and removes the file again.
PpdPtr OpenQueuePpd(const char *queue) {
  const char *tmp = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue);
  if (!tmp) return nullptr;
  const std::string path = tmp;
  PpdPtr ppd(ppdOpenFile(path.c_str()));
  unlink(path.c_str());
  return ppd;
}

}  // namespace

bool IsSupportedProduct(std::string_view product) {
  const product::Model *model = product::FindModelByProduct(product);
  return model && model->statusTools;
}

std::string SupportedModelNames() {
  std::string names;
  for (const product::Model &m : product::kModels) {
    if (!m.statusTools) continue;
    if (!names.empty()) names += ", ";
    names += m.name;
  }
  return names;
}

std::vector<QueueProduct> ScanQueueProducts() {
  std::vector<QueueProduct> queues;
  Dests dests;
  for (const cups_dest_t &dest : dests) {
    if (dest.instance) continue;
    PpdPtr ppd = OpenQueuePpd(dest.name);
    if (!ppd) continue;
    ppd_attr_t *attr = ppdFindAttr(ppd.get(), "Product", nullptr);
    if (!attr || !attr->value) continue;
    queues.push_back({dest.name, attr->value, dest.is_default != 0});
  }
  return queues;
}

std::vector<QueueProduct> ScanSupportedQueues() {
  std::vector<QueueProduct> all = ScanQueueProducts();
  std::vector<QueueProduct> supported;
  for (QueueProduct &q : all)
    if (IsSupportedProduct(q.product)) supported.push_back(std::move(q));
  return supported;
}

}  // namespace kavren
