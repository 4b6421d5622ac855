// The movie's output file, as a stream for the chunk layer. On a plain FILE
// every seek flushes the buffer, and the chunk layer seeks back to patch a
// size after every chunk: a few system calls for a few bytes, several times a
// frame. This stream keeps the end of the file that is not yet written in
// memory, where those patches land, and gives the kernel large writes.
#pragma once

#include <cstdio>

// A stream writing to fd from its start; fd stays the caller's, open after
// fclose (which writes what is left). Null when the buffer cannot be had.
// Seek and tell never fail on the stream itself; bytes that cannot reach the
// file make a write, fflush or fclose fail.
std::FILE* open_movie_file(int fd);
