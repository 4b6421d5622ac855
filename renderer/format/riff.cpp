/*
 * Builds RIFF records in memory through ChunkWriter, and walks the chunks of a RIFF file through
 * stdio. When writing, a chunk's size is filled in only as it is closed, so inner chunks must be
 * closed before the one around them. When reading, riff_form bounds the whole file, riff_find
 * steps along one level with riff_chunk_at, and riff_read fetches the data of the chunk found.
 * They share the FILE's position, so each read of a chunk seeks first.
 */
#include "riff.h"

#include <algorithm>
#include <cstring>

#include "dib.h"

// fseek takes a long; RIFF offsets stay below 4 GiB.
bool seek_to(std::FILE* file, std::uint64_t pos)
{
    // Up to 2 GiB - 1 the cast keeps its value even where long has 32 bits; a position beyond is
    // refused like a failed seek.
    return pos <= 0x7FFFFFFF && std::fseek(file, static_cast<long>(pos), SEEK_SET) == 0;
}

bool read_exact(std::FILE* file, std::uint8_t* into, std::size_t size)
{
    return std::fread(into, 1, size, file) == size;
}

void ChunkWriter::put_zeros(std::size_t size)
{
    if (std::uint8_t* p = room(size))
        std::memset(p, 0, size);
}

void ChunkWriter::end_tag(std::size_t pos)
{
    // After an overflow pos may name a header that never reached the buffer, so no size is stored.
    if (m_overflow || pos + CHUNK_HEADER_BYTES > m_used) {
        m_overflow = true;
        return;
    }
    // A header at 12 and 5 bytes of data leave m_used at 25: the size is 25 - 12 - 8 = 5, and the
    // pad byte moves m_used to 26.
    const std::size_t size = m_used - pos - CHUNK_HEADER_BYTES;
    ::put_u32le(m_data + pos + 4, static_cast<std::uint32_t>(size));
    if (size % 2 != 0)
        put_zeros(1);  // the pad byte, which the size leaves out
}

void put_bitmap_header(ChunkWriter& w, std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel,
                       const std::uint32_t* palette)
{
    constexpr std::uint32_t BI_RGB = 0;
    const bool indexed = bytes_per_pixel == 1;
    const std::uint32_t image_bytes = static_cast<std::uint32_t>(frame_stride(width, bytes_per_pixel)) * height;
    w.put_u32(40);                                    // biSize
    w.put_u32(width);                                 // biWidth
    w.put_u32(height);                                // biHeight: positive, rows bottom-up
    w.put_u16(1);                                     // biPlanes
    w.put_u16(8 * bytes_per_pixel);                   // biBitCount
    w.put_u32(BI_RGB);                                // biCompression
    w.put_u32(image_bytes);                           // biSizeImage
    w.put_u32(0);                                     // biXPelsPerMeter
    w.put_u32(0);                                     // biYPelsPerMeter
    w.put_u32(indexed ? BITMAP_PALETTE_ENTRIES : 0);  // biClrUsed
    w.put_u32(0);                                     // biClrImportant
    if (indexed)
        for (std::uint32_t i = 0; i < BITMAP_PALETTE_ENTRIES; ++i)
            w.put_u32(palette[i]);  // RGBQUAD: blue, green, red, 0
}

void put_wave_header(ChunkWriter& w, std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t sample_bytes)
{
    // Two channels of 2-byte samples make a block of 4 bytes, so 48000 samples a second need
    // 192000 bytes.
    const std::uint32_t block = channels * sample_bytes;
    w.put_u16(WAVE_FORMAT_PCM);      // wFormatTag
    w.put_u16(channels);             // nChannels
    w.put_u32(sample_rate);          // nSamplesPerSec
    w.put_u32(sample_rate * block);  // nAvgBytesPerSec
    w.put_u16(block);                // nBlockAlign
    w.put_u16(8 * sample_bytes);     // wBitsPerSample
    w.put_u16(0);                    // cbSize
}

bool riff_chunk_at(std::FILE* file, std::uint64_t pos, std::uint64_t end, RiffChunk& ck)
{
    std::uint8_t header[CHUNK_HEADER_BYTES];
    // pos is compared with end first, since end - pos would wrap round for a pos beyond it.
    if (pos >= end || end - pos < CHUNK_HEADER_BYTES || !seek_to(file, pos) || !read_exact(file, header, sizeof header))
        return false;
    ck.id = get_fourcc(header);
    ck.size = get_u32le(header + 4);
    ck.begin = pos + CHUNK_HEADER_BYTES;
    // With 20 bytes left before end, a declared size of 100 cuts the data at 20, while next still
    // steps by 100 and so ends the walk.
    ck.end = ck.begin + std::min<std::uint64_t>(ck.size, end - ck.begin);
    ck.next = ck.begin + ck.size + (ck.size & 1);
    return true;
}

bool riff_form(std::FILE* file, std::uint32_t form_type, RiffChunk& form)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long file_size = std::ftell(file);
    return file_size >= 0 && riff_chunk_at(file, 0, static_cast<std::uint64_t>(file_size), form) &&
           form.id == FOURCC_RIFF && riff_list_type(file, form) == form_type;
}

std::uint32_t riff_list_type(std::FILE* file, const RiffChunk& ck)
{
    std::uint8_t type[4];
    if ((ck.id != FOURCC_LIST && ck.id != FOURCC_RIFF) || ck.end - ck.begin < sizeof type || !seek_to(file, ck.begin) ||
        !read_exact(file, type, sizeof type))
        return 0;
    return get_fourcc(type);
}

// ck doubles as the walk's cursor; to find the next match, call again from ck.next.
bool riff_find(std::FILE* file, std::uint64_t pos, std::uint64_t end, std::uint32_t id, RiffChunk& ck,
               std::uint32_t list_type)
{
    // Each step moves past a header at least, so the walk ends.
    for (; riff_chunk_at(file, pos, end, ck); pos = ck.next)
        if (ck.id == id && (id != FOURCC_LIST || riff_list_type(file, ck) == list_type))
            return true;
    return false;
}

bool riff_read(std::FILE* file, const RiffChunk& ck, std::uint8_t* into, std::size_t max, std::size_t& got)
{
    got = static_cast<std::size_t>(std::min<std::uint64_t>(ck.end - ck.begin, max));
    if (!seek_to(file, ck.begin))
        return false;
    // A short read still returns true, so the caller must compare got with what it needs.
    got = std::fread(into, 1, got, file);
    return true;
}
