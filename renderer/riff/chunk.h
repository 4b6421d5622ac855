// RIFF chunk layer: the headers of chunks whose sizes are known before they
// are written; and, over byte-stream files, finding a chunk and standing at
// its data.
#pragma once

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

constexpr std::uint32_t CHUNK_FIND_CHUNK = 0x10;
constexpr std::uint32_t CHUNK_RIFF = 0x20;
constexpr std::uint32_t CHUNK_LIST = 0x40;

constexpr std::uint32_t FOURCC_RIFF = pack_fourcc('R', 'I', 'F', 'F');
constexpr std::uint32_t FOURCC_LIST = pack_fourcc('L', 'I', 'S', 'T');

struct ChunkInfo {
    std::uint32_t ckid = 0;         // plain chunks
    std::uint32_t cksize = 0;       // data size, filled in by the searches
    std::uint32_t fccType = 0;      // form type of RIFF, list type of LIST
    std::uint32_t data_offset = 0;  // for RIFF and LIST: where the type stands
};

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

// Moves the file past a chunk the searches found: 0 on success, 1 when the seek failed.
int ascend_chunk(std::FILE* file, ChunkInfo& ck);

// The searches: 0 when found, the file standing at the chunk's data (for RIFF
// and LIST just behind the type, at the first sub-chunk); 1 when not found.
// They walk the chunks that follow one another from the file's position, within
// parent's data or, without one, the file; they do not step into lists. Each
// ends on any input, however its sizes lie.

// The chunk whose header is at the file's position, whatever its identifier.
int read_chunk_header(std::FILE* file, ChunkInfo& ck);
// The first plain chunk whose identifier is ck.ckid.
int find_chunk(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent);
// The first chunk with identifier list_id (FOURCC_RIFF or FOURCC_LIST) whose
// form or list type is ck.fccType.
int find_list(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t list_id);
// mode 0: read_chunk_header; CHUNK_FIND_CHUNK: find_chunk; CHUNK_RIFF: a RIFF
// form, CHUNK_LIST: a list, by find_list; any other mode finds nothing.
int descend_chunk(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t mode);
