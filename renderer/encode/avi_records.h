// kavroenc --from-avi: a movie the renderer wrote, read back into the frame
// records the renderer feeds the encoder, so that both ways share one
// encoder; for the GIF, its frames into the renderer's own GIF writer.
#pragma once

#include "encoder.h"

// Encodes the AVI in in (a regular file) into out as job says (its format,
// options and progress; the AVI gives its size and frames). Anything but the
// renderer's own kind of movie (8-bit palette frames of two colours at its
// rate, 16-bit mono sound a frame's worth per frame) is refused. Returns 0 or
// one of contract.h's encoder exit codes.
int encode_from_avi(EncoderJob job, int in, int out);
