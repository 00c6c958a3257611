// SPDX-License-Identifier: Apache-2.0
#include "job_state.h"

int g_DuplexMode = 0;
int pagemodel = 0;
int dpi = 600;
volatile std::sig_atomic_t Canceled = 0;
int Page = 0;
int OutputColorID = 0;
int imagerotationflag = 0;

cups_page_header2_t g_PageHeader;
cups_page_header2_t g_SavedPageHeader;

ppd_file_t *g_ppd = nullptr;
cups_raster_t *g_raster = nullptr;
