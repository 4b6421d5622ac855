// The compressed formats: the timeline's frames go through a pipe to kavroenc,
// which writes the movie into the renderer's output. The renderer itself
// never loads the codec libraries, so the AVI run pays nothing for them.
#pragma once

#include <memory>
#include <string>

#include "movie_format.h"
#include "movie_sink.h"

// format: an encoded format's name (output_formats.h). The encoder writes into fd, from where it stands.
// colours: the palette the records' indices show (a transparent background
// asks for one); frames_per_second: the movie's rate.
std::unique_ptr<MovieSink> make_encoder_sink(const char* format, int fd, const TitleColours& colours = DEFAULT_COLOURS,
                                             int frames_per_second = static_cast<int>(TITLE_MOVIE.frames_per_second));

// kavroenc beside the program, or where it is installed.
std::string encoder_path(const std::string& program_folder);
