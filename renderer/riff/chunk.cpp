#include "chunk.h"

namespace {

bool read_record(std::FILE* file, std::uint8_t* record, std::size_t size)
{
    return std::fread(record, 1, size, file) == size;
}

}  // namespace

int ascend_chunk(std::FILE* file, ChunkInfo& ck)
{
    return std::fseek(file, static_cast<long>(ck.data_offset) + static_cast<long>(ck.cksize), SEEK_SET) != 0;
}

namespace {

constexpr std::int64_t HEADER_BYTES = 8;  // identifier and size
constexpr std::int64_t TYPE_BYTES = 4;    // form or list type, the first data bytes
// Larger sizes are negative as the 32-bit numbers the walk was made for: such a
// chunk would walk backwards, over the same headers for ever.
constexpr std::int64_t MAX_CHUNK_SIZE = 0x7FFFFFFF;

struct Header {
    std::uint32_t id = 0;
    std::int64_t size = 0;
};

bool read_header(std::FILE* file, Header& h)
{
    std::uint8_t bytes[HEADER_BYTES];
    if (!read_record(file, bytes, sizeof bytes))
        return false;
    h.id = get_fourcc(bytes);
    h.size = get_u32le(bytes + 4);
    return true;
}

// One level of chunks, from the current position to the parent's end (or the
// file's), and the bytes of it seen so far.
struct Walk {
    std::int64_t limit = 0;
    std::int64_t seen = 0;
};

// Reads the first header of the walk.
bool begin_walk(std::FILE* file, const ChunkInfo* parent, Walk& walk, Header& first)
{
    if (parent != nullptr) {
        walk.limit = parent->cksize;
        walk.seen = TYPE_BYTES + HEADER_BYTES;  // the parent's form type, then our header
    } else {
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
            return false;
        walk.limit = std::ftell(file);
        if (std::fseek(file, here, SEEK_SET) != 0)
            return false;
        walk.seen = HEADER_BYTES;
    }
    return read_header(file, first);
}

// Skips what is left of h's data and reads the next header into h; false at
// the end of the level.
bool next_header(std::FILE* file, Walk& walk, Header& h, std::int64_t left)
{
    if (left < 0 || walk.seen + h.size >= walk.limit)
        return false;
    walk.seen += h.size + HEADER_BYTES;
    return std::fseek(file, static_cast<long>(left), SEEK_CUR) == 0 && read_header(file, h);
}

}  // namespace

int read_chunk_header(std::FILE* file, ChunkInfo& ck)
{
    Header h;
    if (!read_header(file, h))
        return 1;
    ck.ckid = h.id;
    ck.cksize = static_cast<std::uint32_t>(h.size);
    ck.data_offset = static_cast<std::uint32_t>(std::ftell(file));
    return 0;
}

int find_chunk(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent)
{
    Walk walk;
    Header h;
    if (!begin_walk(file, parent, walk, h))
        return 1;
    for (;;) {
        if (h.size > MAX_CHUNK_SIZE)
            return 1;
        if (h.id == ck.ckid)
            break;
        if (!next_header(file, walk, h, h.size))
            return 1;
    }
    ck.cksize = static_cast<std::uint32_t>(h.size);
    ck.data_offset = static_cast<std::uint32_t>(std::ftell(file));
    return 0;
}

int find_list(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t list_id)
{
    Walk walk;
    Header h;
    if (!begin_walk(file, parent, walk, h))
        return 1;
    for (;;) {
        std::uint8_t type[TYPE_BYTES];
        if (h.size > MAX_CHUNK_SIZE || !read_record(file, type, sizeof type))
            return 1;
        if (h.id == list_id && get_fourcc(type) == ck.fccType) {
            ck.cksize = static_cast<std::uint32_t>(h.size);
            ck.data_offset = static_cast<std::uint32_t>(std::ftell(file) - TYPE_BYTES);
            return 0;
        }
        if (!next_header(file, walk, h, h.size - TYPE_BYTES))
            return 1;
    }
}

int descend_chunk(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t mode)
{
    switch (mode) {
    case 0:
        return read_chunk_header(file, ck);
    case CHUNK_FIND_CHUNK:
        return find_chunk(file, ck, parent);
    case CHUNK_RIFF:
        return find_list(file, ck, parent, FOURCC_RIFF);
    case CHUNK_LIST:
        return find_list(file, ck, parent, FOURCC_LIST);
    default:
        return 1;  // no chunk is of such a kind
    }
}
