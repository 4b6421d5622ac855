// kavroenc --from-avi: a movie the renderer wrote, read back into the frame
// records the renderer feeds the encoder, so that both ways share one
// encoder.
#pragma once

#include "encoder.h"

// Encodes the AVI in in (a regular file) into out as format, telling
// progress ("DONE TOTAL" lines) when it is not negative. Anything but the
// renderer's own kind of movie (8-bit palette frames of two colours at its
// rate, 16-bit mono sound a frame's worth per frame) is refused. Returns 0 or
// one of contract.h's encoder exit codes.
int encode_from_avi(const OutputFormat& format, int in, int out, int progress);
