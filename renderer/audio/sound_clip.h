// Sound clips: fixed amounts of the movie's sound (TITLE_MOVIE's, mono PCM)
// from sound files.
#pragma once

#include <cstddef>
#include <string>

#include "block.h"

using SoundClip = Block;

// byte_count bytes of the clip's sound from its start; what the sound lacks
// is silence, and nothing after it in the file is ever taken. A WAVE file in
// the movie's own format is read in place (read_plain_clip); any other file
// goes through the program "kavroclip" beside the running program (libsndfile
// and a resampler), which costs a process and a decoder.
// None when the file cannot be read as sound, or memory is short.
SoundClip load_sound_clip(const char* file_name, std::size_t byte_count);

// The same from a regular file already open for reading (its offset is
// moved), converted by the converter at that path when it needs converting.
SoundClip load_sound_clip(int fd, std::size_t byte_count, const std::string& converter);

// The first half of that: none unless the file is a RIFF WAVE file of mono
// PCM at TITLE_MOVIE's rate and sample size with a "data" chunk, whatever other chunks stand around
// it, and no longer than MAX_CLIP_SECONDS.
SoundClip read_plain_clip(const char* file_name, std::size_t byte_count);
SoundClip read_plain_clip(int fd, std::size_t byte_count);

// The name of the conversion program beside the running program.
constexpr char CLIP_PROGRAM[] = "kavroclip";

// The converter reads the clip from its standard input when given this
// instead of a file name.
constexpr char CLIP_FROM_STANDARD_INPUT[] = "-";

// The converter that goes with programs in program_folder: beside them in the
// build tree, in its own folder under libexec once installed.
std::string clip_converter_path(const std::string& program_folder);

// How long a conversion may take before the converter is killed and the clip
// counts as unreadable: far more than any clip takes, so only a stuck or
// hostile conversion meets it.
constexpr int CLIP_CONVERSION_SECONDS = 30;

// The longest sound a clip may hold, in whatever format: a hostile header
// can declare days of sound.
constexpr long long MAX_CLIP_SECONDS = 600;
