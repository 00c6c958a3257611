// SPDX-License-Identifier: Apache-2.0
// JBIG compression of the one-bit planes: one bi-level image per plane, a single
// resolution layer, stripes of 128 lines; the four planes of a colour page in parallel.
#ifndef RASTERTOQX_JBIG_COMPRESS_H
#define RASTERTOQX_JBIG_COMPRESS_H

#include <cstddef>
#include <cstdint>

#include "job_state.h"
#include "planes.h"

// What becomes of a plane's rows as they are coded: kept, or handed back to the system
// stripe by stripe (the rows read as white then), so that the page's compressed planes
// take the place of its planes in memory rather than come on top of them.
enum class CodedRows { kKept, kDiscarded };

// Compresses a width x height plane into the compressed plane code of buffers, through the
// output callback of code: with the filter's own encoder (jbig_encoder.h), or with JBIG-KIT
// when built with KAVREN_JBIGKIT_ENCODER (a blank plane of more than two stripes then put
// together from the encoding of one blank stripe), the same bytes either way. Returns true
// when the plane's whole stream is stored; false when the encoder's buffers cannot be
// allocated (nothing written, length unchanged) or the stream did not fit its buffer (out of
// memory, or past the 32-bit length). Rows are discarded only by the filter's own encoder.
bool JBIGCompress(int width, int height, unsigned char *plane, Plane code, PageBuffers &buffers,
                  CodedRows rows = CodedRows::kKept);

// Encoder output callbacks: append to the plane's compressed buffer; context is the page's
// PageBuffers.
void jbig_data_outK(unsigned char *start, std::size_t len, void *context);
void jbig_data_outC(unsigned char *start, std::size_t len, void *context);
void jbig_data_outM(unsigned char *start, std::size_t len, void *context);
void jbig_data_outY(unsigned char *start, std::size_t len, void *context);

// One plane's compression on a thread of its own.
struct PlaneJob {
  PageState *page;
  CodedRows rows;
  bool failed;  // set when JBIGCompress failed
};
// Thread functions; arg is a PlaneJob. Each compresses its plane of the page and stores the
// plane's length in its field of the page-start block.
void *JBIGThreadK(void *arg);
void *JBIGThreadC(void *arg);
void *JBIGThreadM(void *arg);
void *JBIGThreadY(void *arg);

// Compresses the page's planes (colour: four threads K, C, M, Y; grey: K on this thread)
// and fills bytes 20-39 of its page-start block. Returns false when a compressed plane
// could not be stored (out of memory); the page must not be sent then.
bool CompressPagePlanes(PageState &page, bool colour, CodedRows rows = CodedRows::kKept);

#endif
