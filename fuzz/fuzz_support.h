// Shared by the fuzz targets: the renderer's font opened once, from wherever
// the build found it, without depending on the working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kf {

// Opens the renderer's font for the whole process (the rasteriser only opens
// "msmincho.ttc" in the working folder): a private folder links the name to
// the Mincho font found at build time, the font is opened there and the
// folder removed again. Aborts when the font cannot be opened.
void open_font_once();

// A file name that reads back exactly the bytes given (an anonymous memory
// file), replaced on each call; nothing is written to disk.
const char* bytes_as_file(const std::uint8_t* data, std::size_t size);

}  // namespace kf
