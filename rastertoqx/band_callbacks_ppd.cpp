// SPDX-License-Identifier: Apache-2.0
// Page start of the band callbacks: the "ImageRotation" choice, then the line counts.
#include "band_callbacks.h"
#include "job_state.h"
#include "render_settings.h"
#include "table_options.h"

void ReadImageRotation(ppd_file_t *ppd, int *imagerotationflag) {
  namespace opt = table_options;
  const char *choice = RenderChoice(ppd, opt::kImageRotation.keyword);
  if (choice) *imagerotationflag = ChoiceCode(opt::kImageRotation, choice, 0) != 0 ? 1 : 0;
}

void StartPageBands(Job &job, PageState &page) {
  ReadImageRotation(job.g_ppd, &job.imagerotationflag);
  PlaceBandStarts(job, page);
}
