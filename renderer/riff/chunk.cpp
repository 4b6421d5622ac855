#include "chunk.h"

int write_record(std::FILE* file, const std::uint8_t* record, std::size_t size)
{
    return std::fwrite(record, 1, size, file) == size ? 0 : 1;
}

namespace {

bool read_record(std::FILE* file, std::uint8_t* record, std::size_t size)
{
    return std::fread(record, 1, size, file) == size;
}

}  // namespace

int write_u32le(std::FILE* file, std::uint32_t value)
{
    std::uint8_t record[4];
    put_u32le(record, value);
    return write_record(file, record, sizeof record);
}

int create_chunk(std::FILE* file, ChunkInfo& ck, std::uint32_t mode)
{
    ck.flags = CHUNK_DIRTY;
    std::uint8_t header[8];
    put_fourcc(header, mode == 0 ? ck.ckid : mode == CHUNK_RIFF ? FOURCC_RIFF : FOURCC_LIST);  // identifier
    put_u32le(header + 4, 0);  // size, patched by ascend_chunk
    int failed = write_record(file, header, sizeof header);
    ck.data_offset = static_cast<std::uint32_t>(std::ftell(file));
    if (mode != 0) {
        std::uint8_t type[4];
        put_fourcc(type, ck.fccType);  // form or list type, counted as data
        failed |= write_record(file, type, sizeof type);
    }
    return failed;
}

int ascend_chunk(std::FILE* file, ChunkInfo& ck)
{
    if (ck.flags == CHUNK_DIRTY) {
        const long end = std::ftell(file);
        if (end < 0 || std::fseek(file, static_cast<long>(ck.data_offset) - 4, SEEK_SET) != 0)
            return 1;
        int failed = write_u32le(file, static_cast<std::uint32_t>(end - ck.data_offset));
        failed |= std::fseek(file, end, SEEK_SET) != 0;
        return failed;
    }
    return std::fseek(file, static_cast<long>(ck.data_offset) + static_cast<long>(ck.cksize), SEEK_SET) != 0;
}

int descend_chunk(std::FILE* file, ChunkInfo& ck, const ChunkInfo* parent, std::uint32_t mode)
{
    std::int64_t limit;
    std::int64_t counter;
    if (parent != nullptr) {
        limit = parent->cksize;
        counter = 4 + 8;
    } else {
        const long here = std::ftell(file);
        if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
            return 1;
        limit = std::ftell(file);
        if (std::fseek(file, here, SEEK_SET) != 0)
            return 1;
        counter = 0 + 8;
    }

    std::uint8_t header[8];
    if (!read_record(file, header, sizeof header))
        return 1;
    std::uint32_t id = get_fourcc(header);
    std::int64_t size = get_u32le(header + 4);

    if (mode != 0) {
        for (;;) {
            // Sizes are hostile: a negative one, or a skip that would go
            // backwards, could walk the same headers for ever.
            if (size > 0x7FFFFFFF)
                return 1;
            std::int64_t skip;
            if (mode != CHUNK_FIND_CHUNK) {
                std::uint8_t type[4];
                if (!read_record(file, type, sizeof type))
                    return 1;
                const bool wanted_id = (id == FOURCC_RIFF && mode == CHUNK_RIFF) || (id == FOURCC_LIST && mode == CHUNK_LIST);
                if (wanted_id && get_fourcc(type) == ck.fccType) {
                    ck.cksize = static_cast<std::uint32_t>(size);
                    ck.data_offset = static_cast<std::uint32_t>(std::ftell(file) - 4);
                    return 0;
                }
                skip = size - 4;
            } else {
                if (id == ck.ckid)
                    break;
                skip = size;
            }
            if (skip < 0 || counter + size >= limit)
                return 1;
            if (std::fseek(file, static_cast<long>(skip), SEEK_CUR) != 0 || !read_record(file, header, sizeof header))
                return 1;
            counter += size + 8;
            id = get_fourcc(header);
            size = get_u32le(header + 4);
        }
    }
    ck.ckid = id;
    ck.cksize = static_cast<std::uint32_t>(size);
    ck.data_offset = static_cast<std::uint32_t>(std::ftell(file));
    return 0;
}
