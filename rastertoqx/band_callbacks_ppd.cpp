// SPDX-License-Identifier: Apache-2.0
// Page start of the band callbacks: the "ImageRotation" choice, then the line counts.
#include <strings.h>

#include "band_callbacks.h"
#include "job_state.h"
#include "render_settings.h"

void ReadImageRotation(ppd_file_t *ppd, int *imagerotationflag) {
  const char *choice = RenderChoice(ppd, "ImageRotation");
  if (choice) *imagerotationflag = strcasecmp(choice, "true") == 0 ? 1 : 0;
}

void StartPageBands(Job &job, PageState &page) {
  ReadImageRotation(job.g_ppd, &job.imagerotationflag);
  PlaceBandStarts(job, page);
}
