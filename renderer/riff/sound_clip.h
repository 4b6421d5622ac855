// Sound clips: fixed amounts of PCM from the "data" chunk of a WAVE file.
#pragma once

#include <cstddef>

#include "block.h"

using SoundClip = Block;

// byte_count bytes from the start of the "data" chunk; what the file lacks is
// silence. None when the file cannot be opened, is no WAVE file or has no
// "data" chunk, or memory is short.
SoundClip load_sound_clip(const char* file_name, std::size_t byte_count);
