// The RIFF chunk layer: headers, and the searches over memory streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chunk.h"
#include "test_support.h"

namespace {

using kt::Bytes;
using kt::cat;
using kt::chunk;
using kt::text;
using kt::u32;

// A stream reading the given bytes.
struct MemoryIn {
    // fmemopen reads data's own memory, so the bytes must stay in place while file is open.
    // reserve(1) gives an empty vector an address to pass.
    explicit MemoryIn(Bytes bytes) : data(std::move(bytes))
    {
        if (data.empty())
            data.reserve(1);
        file = fmemopen(data.data(), data.size(), "rb");
        if (data.empty())  // fmemopen refuses size 0 on older libcs: use an empty temp file
            file = std::tmpfile();
    }
    // The body runs before the members are destroyed, so the stream is closed while its buffer
    // still exists.
    ~MemoryIn() { std::fclose(file); }
    Bytes data;
    std::FILE* file;
};


const std::uint32_t WAVE = pack_fourcc('W', 'A', 'V', 'E');
const std::uint32_t DATA = pack_fourcc('d', 'a', 't', 'a');

// The RIFF size leaves out its own 8-byte header: with nothing ahead of the data, body is 4 + 24 +
// 12 = 40 bytes and the file 48. before_data has to be whole chunks, as it is joined in unchanged.
Bytes wave_file(const Bytes& before_data)
{
    Bytes body = cat({text("WAVE"), chunk("fmt ", Bytes(16, 0)), before_data, chunk("data", {1, 2, 3, 4})});
    return cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body});
}

// Codes reach the file in their natural order and read back as packed.
TEST(Fourcc, WrittenInNaturalOrder)
{
    // The last code needs its length given, since a string made from the literal alone would stop
    // at the first zero byte.
    for (const std::string& code : {std::string("RIFF"), std::string("00db"), std::string("\x01\0\0\0", 4)}) {
        const std::uint32_t id = pack_fourcc(code[0], code[1], code[2], code[3]);
        Bytes bytes(CHUNK_HEADER_BYTES);
        put_chunk_header(bytes.data(), id, 0);
        EXPECT_EQ(bytes, cat({text(code), u32(0)}));
        EXPECT_EQ(get_fourcc(bytes.data()), id);
    }
}

// Headers carry the size of what follows them; a list's counts its type.
TEST(ChunkWriter, HeadersCarryTheirSizes)
{
    Bytes plain(CHUNK_HEADER_BYTES);
    put_chunk_header(plain.data(), pack_fourcc('a', 'b', 'c', 'd'), 6);
    EXPECT_EQ(plain, cat({text("abcd"), u32(6)}));

    // A list holding one chunk of 56 bytes: 4 + 64.
    Bytes list(LIST_HEADER_BYTES);
    put_list_header(list.data(), FOURCC_LIST, 68, pack_fourcc('h', 'd', 'r', 'l'));
    EXPECT_EQ(list, cat({text("LIST"), u32(68), text("hdrl")}));

    Bytes riff(LIST_HEADER_BYTES);
    // Four different bytes reveal any mix-up in the byte order; the lowest, 0x44, comes first.
    put_list_header(riff.data(), FOURCC_RIFF, 0x11223344, pack_fourcc('A', 'V', 'I', ' '));
    EXPECT_EQ(riff, cat({text("RIFF"), {0x44, 0x33, 0x22, 0x11}, text("AVI ")}));
}

TEST(ChunkReader, FindsWaveDataBehindOtherChunks)
{
    for (const Bytes& extra : {Bytes{}, chunk("LIST", cat({text("INFO"), chunk("ISFT", text("kavro!"))}))}) {
        MemoryIn in(wave_file(extra));
        ChunkInfo riff{}, data{};
        riff.fccType = WAVE;
        ASSERT_EQ(descend_chunk(in.file, riff, nullptr, CHUNK_RIFF), 0);
        // The offset points at the form type, right behind the 8-byte header, and cksize counts
        // from there too.
        EXPECT_EQ(riff.data_offset, 8u);
        EXPECT_EQ(riff.cksize, in.data.size() - 8);
        data.ckid = DATA;
        ASSERT_EQ(descend_chunk(in.file, data, &riff, CHUNK_FIND_CHUNK), 0);
        EXPECT_EQ(data.cksize, 4u);
        EXPECT_EQ(data.data_offset, in.data.size() - 4);
        EXPECT_EQ(std::fgetc(in.file), 1);  // standing at the first sample
        // Ascending a found chunk moves past it.
        ASSERT_EQ(ascend_chunk(in.file, data), 0);
        // fgetc has moved the stream by one byte, yet ascending still lands on the chunk's end, 4
        // bytes on from data_offset.
        EXPECT_EQ(std::ftell(in.file), static_cast<long>(in.data.size()));
    }
}

TEST(ChunkReader, FindsAListByItsType)
{
    const Bytes body = cat({text("AVI "), chunk("LIST", cat({text("hdrl"), chunk("avih", Bytes(8))})),
                            chunk("JUNK", Bytes(6)), chunk("LIST", cat({text("movi"), chunk("00db", Bytes(2))}))});
    MemoryIn in(cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body}));
    ChunkInfo riff{}, movi{};
    riff.fccType = pack_fourcc('A', 'V', 'I', ' ');
    ASSERT_EQ(descend_chunk(in.file, riff, nullptr, CHUNK_RIFF), 0);
    movi.fccType = pack_fourcc('m', 'o', 'v', 'i');
    ASSERT_EQ(descend_chunk(in.file, movi, &riff, CHUNK_LIST), 0);
    // 4 bytes of type, 8 of frame header and 2 of data.
    EXPECT_EQ(movi.cksize, 14u);
    // The stream has to stand behind the type, because the search for the frame below starts at
    // the current position.
    EXPECT_EQ(static_cast<long>(movi.data_offset) + 4, std::ftell(in.file));
    ChunkInfo frame{};
    ASSERT_EQ(descend_chunk(in.file, frame, &movi, 0), 0);  // mode 0: the next chunk
    EXPECT_EQ(frame.ckid, pack_fourcc('0', '0', 'd', 'b'));
    EXPECT_EQ(frame.cksize, 2u);
}

// The searches tell RIFF forms, lists and plain chunks apart: a type alone,
// or an identifier alone, is not a match.
TEST(ChunkReader, FindsOnlyTheKindAsked)
{
    const Bytes body = cat({text("AVI "), chunk("RIFF", text("movi")), chunk("movi", Bytes(4)),
                            chunk("LIST", cat({text("strl"), chunk("strh", Bytes(4))})), chunk("LIST", text("movi"))});
    const Bytes file = cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body});
    const std::size_t last_list = file.size() - 12;
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t ckid, fccType;
        // The result expected from descend_chunk: 0 for a match, 1 for none.
        int found;
        std::uint32_t data_offset;
    };
    const std::uint32_t movi = pack_fourcc('m', 'o', 'v', 'i');
    // In the file the plain movi chunk starts at 24, so its data is at 32. The last list starts at
    // 60 of 72 bytes, and its data offset, 68, is where its type stands.
    for (const Case& c : {Case{"list by type, behind a RIFF and a plain chunk of that name", CHUNK_LIST, 0, movi, 0,
                               static_cast<std::uint32_t>(last_list + 8)},
                          Case{"RIFF form of a type only a list has", CHUNK_RIFF, 0, pack_fourcc('s', 't', 'r', 'l'), 1, 0},
                          Case{"plain chunk by identifier", CHUNK_FIND_CHUNK, movi, 0, 0, 32},
                          Case{"a mode that is no kind", 0x80, 0, movi, 1, 0}}) {
        MemoryIn in(file);
        ChunkInfo riff{}, ck{};
        riff.fccType = pack_fourcc('A', 'V', 'I', ' ');
        ASSERT_EQ(find_list(in.file, riff, nullptr, FOURCC_RIFF), 0);
        ck.ckid = c.ckid;
        ck.fccType = c.fccType;
        EXPECT_EQ(descend_chunk(in.file, ck, &riff, c.mode), c.found) << c.name;
        if (c.found == 0) {
            EXPECT_EQ(ck.data_offset, c.data_offset) << c.name;
        }
    }
}

// Inputs whose sizes lie: every search ends, and ends as "not found".
struct Hostile {
    const char* name;
    Bytes file;
};

// GoogleTest finds this overload through Hostile's namespace and prints the name instead of the
// raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileSizes : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileSizes, SearchEndsNotFound)
{
    MemoryIn in(GetParam().file);
    ChunkInfo riff{}, data{};
    riff.fccType = WAVE;
    int found = descend_chunk(in.file, riff, nullptr, CHUNK_RIFF);
    // A miss in the outer search is already the wanted result; the inner one needs the bounds that
    // riff got from it.
    if (found == 0) {
        data.ckid = DATA;
        found = descend_chunk(in.file, data, &riff, CHUNK_FIND_CHUNK);
    }
    EXPECT_EQ(found, 1);
}

// 24 bytes with its header, which with the form type makes the RIFF size of 28 used below.
const Bytes FMT = chunk("fmt ", Bytes(16, 0));

// 0xFFFFFFF8 is -8 when signed: added to the 8 header bytes it would lead back to the same header,
// and a search that did so would never end. A RIFF size of 2 cannot even hold the form type. In
// data_header_cut_off the file stops after two bytes of an identifier, though the RIFF size
// promises more. The names become part of the test names, so they keep to letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSizes,
    ::testing::Values(
        Hostile{"empty", {}},
        Hostile{"header_cut_off", text("RIFF\x10")},
        Hostile{"no_wave_form", cat({text("RIFF"), u32(28), text("AVI "), FMT})},
        Hostile{"riff_size_below_type", cat({text("RIFF"), u32(2), text("WAVX"), text("RIFF"), u32(2), text("WAVX")})},
        Hostile{"negative_size_loops_back", cat({text("RIFF"), u32(100), text("WAVE"), text("fmt "), u32(0xFFFFFFF8), FMT})},
        Hostile{"huge_size", cat({text("RIFF"), u32(100), text("WAVE"), text("fmt "), u32(0x7FFFFFF0), FMT})},
        Hostile{"no_data_chunk", cat({text("RIFF"), u32(28), text("WAVE"), FMT})},
        Hostile{"riff_size_beyond_file", cat({text("RIFF"), u32(0x7FFFFFFF), text("WAVE"), FMT, FMT})},
        Hostile{"data_header_cut_off", cat({text("RIFF"), u32(40), text("WAVE"), FMT, text("da")})}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
