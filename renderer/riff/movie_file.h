// The movie's output file, as a stream for the chunk layer. On a plain FILE
// every seek flushes the buffer, and the chunk layer seeks back to patch a
// size after every chunk: a few system calls for a few bytes, several times a
// frame. This stream keeps the end of the file that is not yet written in
// memory, where those patches land, and gives the kernel large writes.
#pragma once

#include <cstdio>

// Creates or truncates path for writing, as fopen(path, "wb") does; regular
// tells whether it is a regular file. Null when it cannot be opened (or its
// buffer cannot be had). Seek and tell never fail on the stream itself; bytes
// that cannot reach the file make a write, fflush or fclose fail.
std::FILE* open_movie_file(const char* path, bool& regular);
