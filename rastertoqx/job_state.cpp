#include "job_state.h"

#include <cstdint>
#include <cstring>

int g_DuplexMode = 0;
int pagemodel = 0;
int dpi = 600;
volatile std::sig_atomic_t Canceled = 0;
int Page = 0;
int nCPU = 1;
int OutputColorID = 0;
int imagerotationflag = 0;

cups_page_header2_t g_PageHeader;
cups_page_header2_t g_SavedPageHeader;

ppd_file_t *g_ppd = nullptr;
cups_raster_t *g_raster = nullptr;

int ProbeByteOrder() {
  uint32_t probe = 0x33221101;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == '3' ? 0 : 1;
}
