// Shared by the fuzz targets: the renderer's font opened once, from wherever
// the build found it, without depending on the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "raster.h"

namespace kf {

// The Mincho font found at build time, opened once for the whole process.
// Aborts when it cannot be opened.
Font& font_once();

// A file name that reads back exactly the bytes given (an anonymous memory
// file), replaced on each call; nothing is written to disk.
const char* bytes_as_file(const std::uint8_t* data, std::size_t size);

}  // namespace kf
