// RIFF chunks, the container of both the movie and the sound clips: the
// headers of chunks whose sizes are known before they are written, and one
// walk over the chunks of a file, shared by every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// First character in the high byte, written high byte first: natural order on disk.
constexpr std::uint32_t pack_fourcc(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

constexpr std::uint32_t FOURCC_RIFF = pack_fourcc('R', 'I', 'F', 'F');
constexpr std::uint32_t FOURCC_LIST = pack_fourcc('L', 'I', 'S', 'T');

constexpr std::uint32_t CHUNK_HEADER_BYTES = 8;  // identifier, size
constexpr std::uint32_t LIST_HEADER_BYTES = 12;  // identifier, size, form or list type

// Little-endian stores into a record buffer.
inline void put_u16le(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32le(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void put_fourcc(std::uint8_t* p, std::uint32_t code)
{
    p[0] = static_cast<std::uint8_t>(code >> 24);
    p[1] = static_cast<std::uint8_t>(code >> 16);
    p[2] = static_cast<std::uint8_t>(code >> 8);
    p[3] = static_cast<std::uint8_t>(code);
}
inline std::uint32_t get_u16le(const std::uint8_t* p) { return p[0] | p[1] << 8; }
inline std::uint32_t get_u32le(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t get_fourcc(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Reading a file at a position: fseek takes a long, and RIFF offsets stay
// below 4 GiB; exactly size bytes or false.
bool seek_to(std::FILE* file, std::uint64_t pos);
bool read_exact(std::FILE* file, std::uint8_t* into, std::size_t size);

// A plain chunk's header, CHUNK_HEADER_BYTES, for size bytes of data.
inline void put_chunk_header(std::uint8_t* record, std::uint32_t id, std::uint32_t size)
{
    put_fourcc(record, id);
    put_u32le(record + 4, size);
}
// A RIFF or LIST header, LIST_HEADER_BYTES; size counts the type and what
// follows it.
inline void put_list_header(std::uint8_t* record, std::uint32_t id, std::uint32_t size, std::uint32_t type)
{
    put_fourcc(record, id);
    put_u32le(record + 4, size);
    put_fourcc(record + 8, type);
}

// Chunks built in memory, front to back, into a buffer the caller owns:
// start_tag opens a chunk and end_tag gives it the size of what was put
// since, then pads an odd one to even. A chunk whose data is written later,
// outside the buffer, gets its header from put_tag with the size the
// caller computed. Puts past the buffer's end are dropped and make ok()
// false.
class ChunkWriter {
public:
    ChunkWriter(std::uint8_t* buffer, std::size_t capacity) : m_data(buffer), m_capacity(capacity) {}

    // The position of the chunk's header, for end_tag.
    std::size_t start_tag(std::uint32_t id)
    {
        const std::size_t pos = m_used;
        put_fourcc(id);
        put_u32(0);  // end_tag's
        return pos;
    }
    // A RIFF or LIST chunk: its header and its type.
    std::size_t start_list(std::uint32_t id, std::uint32_t type)
    {
        const std::size_t pos = start_tag(id);
        put_fourcc(type);
        return pos;
    }
    void end_tag(std::size_t pos);
    void put_tag(std::uint32_t id, std::uint32_t size)
    {
        put_fourcc(id);
        put_u32(size);
    }

    void put_u16(std::uint32_t v)
    {
        if (std::uint8_t* p = room(2))
            put_u16le(p, v);
    }
    void put_u32(std::uint32_t v)
    {
        if (std::uint8_t* p = room(4))
            put_u32le(p, v);
    }
    void put_fourcc(std::uint32_t code)
    {
        if (std::uint8_t* p = room(4))
            ::put_fourcc(p, code);
    }
    void put_zeros(std::size_t size);

    std::size_t size() const { return m_used; }
    bool ok() const { return !m_overflow; }

private:
    std::uint8_t* room(std::size_t size)
    {
        if (m_overflow || size > m_capacity - m_used) {
            m_overflow = true;
            return nullptr;
        }
        std::uint8_t* p = m_data + m_used;
        m_used += size;
        return p;
    }

    std::uint8_t* m_data;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    bool m_overflow = false;
};

// The records RIFF files share, put one field at a time.

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint32_t BITMAP_PALETTE_ENTRIES = 256;  // of a byte-a-pixel bitmap

// BITMAPINFOHEADER of uncompressed bottom-up rows, each padded to four bytes,
// of pixels bytes_per_pixel wide. Pixels of a byte are indices into a palette
// of BITMAP_PALETTE_ENTRIES colours (0x00RRGGBB), which follows it; other
// pixels have none, and palette is not read.
void put_bitmap_header(ChunkWriter& w, std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel,
                       const std::uint32_t* palette);

// WAVEFORMATEX of interleaved PCM, sample_bytes a sample of each channel.
void put_wave_header(ChunkWriter& w, std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t sample_bytes);

// Reading. Every length in a file is hostile: a chunk's data is cut at its
// parent's end (the form's is cut at the file's), and the walk from one
// chunk to the next always moves forward, past the pad byte of an odd size,
// so that it ends on any input.

// A chunk as it lies in the file.
struct RiffChunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;   // as the header declares it
    std::uint64_t begin = 0;  // the first data byte (a list's type)
    std::uint64_t end = 0;    // the end of the data, cut at the parent's end
    std::uint64_t next = 0;   // the header of the chunk that follows, pad byte included
};

// The file's RIFF form of type form_type, whose header is the file's first
// bytes; its sub-chunks start at begin + 4.
bool riff_form(std::FILE* file, std::uint32_t form_type, RiffChunk& form);

// The chunk whose header stands at pos, when a whole header fits before end.
bool riff_chunk_at(std::FILE* file, std::uint64_t pos, std::uint64_t end, RiffChunk& ck);

// The type of a RIFF or LIST chunk (its first four data bytes); 0 for any
// other chunk or a list too short for one.
std::uint32_t riff_list_type(std::FILE* file, const RiffChunk& ck);

// The first chunk with identifier id among the chunks that follow one another
// from pos to end (the chunks of one level; lists are not stepped into). For
// FOURCC_LIST, only a list of type list_type. False when there is none.
bool riff_find(std::FILE* file, std::uint64_t pos, std::uint64_t end, std::uint32_t id, RiffChunk& ck,
               std::uint32_t list_type = 0);

// Up to max bytes of ck's data, from its start: fewer when the data is shorter.
// False when the file cannot be read there.
bool riff_read(std::FILE* file, const RiffChunk& ck, std::uint8_t* into, std::size_t max, std::size_t& got);
