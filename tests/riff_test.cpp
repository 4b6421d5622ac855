// RIFF chunks: headers, and the walk over memory streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "riff.h"
#include "test_support.h"

namespace {

using kt::Bytes;
using kt::cat;
using kt::chunk;
using kt::text;
using kt::u16;
using kt::u32;

// A stream reading the given bytes.
struct MemoryIn {
    explicit MemoryIn(Bytes bytes) : data(std::move(bytes))
    {
        if (data.empty())
            data.reserve(1);
        file = fmemopen(data.data(), data.size(), "rb");
        if (data.empty())  // fmemopen refuses size 0 on older libcs: use an empty temp file
            file = std::tmpfile();
    }
    ~MemoryIn() { std::fclose(file); }
    Bytes data;
    std::FILE* file;
};


const std::uint32_t WAVE = pack_fourcc('W', 'A', 'V', 'E');
const std::uint32_t DATA = pack_fourcc('d', 'a', 't', 'a');

Bytes wave_file(const Bytes& before_data)
{
    Bytes body = cat({text("WAVE"), chunk("fmt ", Bytes(16, 0)), before_data, chunk("data", {1, 2, 3, 4})});
    return cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body});
}

// Codes reach the file in their natural order and read back as packed.
TEST(Fourcc, WrittenInNaturalOrder)
{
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
    put_list_header(riff.data(), FOURCC_RIFF, 0x11223344, pack_fourcc('A', 'V', 'I', ' '));
    EXPECT_EQ(riff, cat({text("RIFF"), {0x44, 0x33, 0x22, 0x11}, text("AVI ")}));
}

// end_tag gives a chunk the size of what was put since start_tag, and an
// odd one its pad byte, which the chunk's size leaves out and its list's
// counts; the next chunk then starts where a reader looks for it.
TEST(ChunkWriter, TagsCarryWhatWasPut)
{
    for (const std::size_t n : {0, 1, 2, 3, 17, 56}) {
        SCOPED_TRACE(n);
        std::uint8_t buffer[128];
        ChunkWriter w(buffer, sizeof buffer);
        const std::size_t list = w.start_list(FOURCC_LIST, pack_fourcc('s', 't', 'r', 'l'));
        const std::size_t strf = w.start_tag(pack_fourcc('s', 't', 'r', 'f'));
        for (std::size_t k = 0; k < n; ++k)
            w.put_zeros(1);
        w.end_tag(strf);
        const std::size_t junk = w.start_tag(pack_fourcc('J', 'U', 'N', 'K'));
        w.put_u16(0x0201);
        w.end_tag(junk);
        w.end_tag(list);
        w.put_tag(pack_fourcc('m', 'o', 'v', 'i'), 0x10203);  // its data goes elsewhere
        ASSERT_TRUE(w.ok());

        const std::uint32_t padded = static_cast<std::uint32_t>(n + n % 2);
        const Bytes expected = cat({text("LIST"), u32(4 + 8 + padded + 8 + 2), text("strl"), text("strf"),
                                    u32(static_cast<std::uint32_t>(n)), Bytes(padded, 0), chunk("JUNK", {1, 2}),
                                    text("movi"), u32(0x10203)});
        EXPECT_EQ(Bytes(buffer, buffer + w.size()), expected);

        // A reader steps from the odd chunk over its pad to the next.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(buffer, w.size(), "rb"), std::fclose);
        ASSERT_NE(in, nullptr);
        RiffChunk ck;
        ASSERT_TRUE(riff_chunk_at(in.get(), 12, w.size(), ck));
        ASSERT_TRUE(riff_chunk_at(in.get(), ck.next, w.size(), ck));
        EXPECT_EQ(ck.id, pack_fourcc('J', 'U', 'N', 'K'));
        EXPECT_EQ(ck.size, 2u);
    }
}

// Puts past the buffer are dropped, never written, and the writer says so.
TEST(ChunkWriter, FullBufferIsReported)
{
    std::uint8_t buffer[16] = {};
    ChunkWriter w(buffer, 12);
    const std::size_t ck = w.start_tag(pack_fourcc('a', 'b', 'c', 'd'));
    w.put_u32(7);
    EXPECT_TRUE(w.ok());
    w.put_u16(9);  // one byte short of room
    w.end_tag(ck);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.size(), 12u);
    EXPECT_EQ(Bytes(buffer, buffer + 16), cat({text("abcd"), u32(0), u32(7), u32(0)}));
}

// A bitmap's header as its field table reads, its size of image from
// rows padded to four bytes; only pixels of a byte are palette indices, so
// only they have a palette (and biClrUsed), and other pixels' headers never
// read the palette they are given.
TEST(FormatRecords, BitmapHeaderHasAPaletteOnlyForBytePixels)
{
    std::uint32_t palette[BITMAP_PALETTE_ENTRIES];
    Bytes palette_bytes;
    for (std::uint32_t i = 0; i < BITMAP_PALETTE_ENTRIES; ++i) {
        palette[i] = 0x010203 * i;
        palette_bytes = cat({palette_bytes, u32(palette[i])});
    }
    const struct {
        std::uint32_t bytes_per_pixel;
        std::uint32_t image_bytes;  // of 5 x 3 pixels
        std::uint32_t colours;
    } cases[] = {{1, 8 * 3, 256}, {2, 12 * 3, 0}, {3, 16 * 3, 0}, {4, 20 * 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes_per_pixel);
        std::uint8_t buffer[2048];
        ChunkWriter w(buffer, sizeof buffer);
        put_bitmap_header(w, 5, 3, c.bytes_per_pixel, c.colours != 0 ? palette : nullptr);
        ASSERT_TRUE(w.ok());
        const auto bits = static_cast<std::uint16_t>(8 * c.bytes_per_pixel);
        const Bytes expected = cat({u32(40), u32(5), u32(3), u16(1), u16(bits), u32(0), u32(c.image_bytes), u32(0),
                                    u32(0), u32(c.colours), u32(0), c.colours != 0 ? palette_bytes : Bytes()});
        EXPECT_EQ(Bytes(buffer, buffer + w.size()), expected);
    }
}

// A sound's format: a block holds a sample of every channel.
TEST(FormatRecords, WaveHeaderOfPcm)
{
    const struct {
        std::uint32_t channels, rate, sample_bytes;
        Bytes expected;
    } cases[] = {
        {1, 11025, 2, cat({u16(1), u16(1), u32(11025), u32(22050), u16(2), u16(16), u16(0)})},
        {2, 44100, 1, cat({u16(1), u16(2), u32(44100), u32(88200), u16(2), u16(8), u16(0)})},
        {6, 48000, 3, cat({u16(1), u16(6), u32(48000), u32(864000), u16(18), u16(24), u16(0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        std::uint8_t buffer[64];
        ChunkWriter w(buffer, sizeof buffer);
        put_wave_header(w, c.channels, c.rate, c.sample_bytes);
        ASSERT_TRUE(w.ok());
        EXPECT_EQ(Bytes(buffer, buffer + w.size()), c.expected);
    }
}

// The walk a reader makes: the form, then a chunk of it by identifier.
bool find_in_wave(std::FILE* file, std::uint32_t id, RiffChunk& ck)
{
    RiffChunk wave;
    return riff_form(file, WAVE, wave) && riff_find(file, wave.begin + 4, wave.end, id, ck);
}

TEST(ChunkReader, FindsWaveDataBehindOtherChunks)
{
    // Odd sizes are followed by a pad byte that no size counts.
    for (const Bytes& extra : {Bytes{}, chunk("LIST", cat({text("INFO"), chunk("ISFT", text("kavro!"))})),
                               cat({chunk("odd ", text("abc")), {0}}),
                               cat({chunk("LIST", cat({text("INFO"), chunk("INAM", text("a"))})), {0}})}) {
        MemoryIn in(wave_file(extra));
        RiffChunk data;
        ASSERT_TRUE(find_in_wave(in.file, DATA, data));
        EXPECT_EQ(data.size, 4u);
        EXPECT_EQ(data.begin, in.data.size() - 4);
        EXPECT_EQ(data.end, in.data.size());
        EXPECT_EQ(data.next, in.data.size());
        Bytes got(8);
        std::size_t n = 0;
        ASSERT_TRUE(riff_read(in.file, data, got.data(), got.size(), n));
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(n)), (Bytes{1, 2, 3, 4}));
    }
}

TEST(ChunkReader, FindsAListByItsType)
{
    const Bytes body = cat({text("AVI "), chunk("LIST", cat({text("hdrl"), chunk("avih", Bytes(8))})),
                            chunk("JUNK", Bytes(5)), {0}, chunk("LIST", cat({text("movi"), chunk("00db", Bytes(2))}))});
    MemoryIn in(cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body}));
    RiffChunk riff, movi, frame;
    ASSERT_TRUE(riff_form(in.file, pack_fourcc('A', 'V', 'I', ' '), riff));
    ASSERT_TRUE(riff_find(in.file, riff.begin + 4, riff.end, FOURCC_LIST, movi, pack_fourcc('m', 'o', 'v', 'i')));
    EXPECT_EQ(movi.size, 14u);
    EXPECT_EQ(movi.begin + 14, in.data.size());
    ASSERT_TRUE(riff_chunk_at(in.file, movi.begin + 4, movi.end, frame));
    EXPECT_EQ(frame.id, pack_fourcc('0', '0', 'd', 'b'));
    EXPECT_EQ(frame.size, 2u);
}

// The searches tell lists and plain chunks apart: a type alone, or an
// identifier alone, is not a match.
TEST(ChunkReader, FindsOnlyTheKindAsked)
{
    const Bytes body = cat({text("AVI "), chunk("RIFF", text("movi")), chunk("movi", Bytes(4)),
                            chunk("LIST", cat({text("strl"), chunk("strh", Bytes(4))})), chunk("LIST", text("movi"))});
    const Bytes file = cat({text("RIFF"), u32(static_cast<std::uint32_t>(body.size())), body});
    const std::size_t last_list = file.size() - 12;
    struct Case {
        const char* name;
        std::uint32_t id, type;
        bool found;
        std::uint64_t begin;
    };
    const std::uint32_t movi = pack_fourcc('m', 'o', 'v', 'i');
    for (const Case& c : {Case{"list by type, behind a RIFF and a plain chunk of that name", FOURCC_LIST, movi, true,
                               last_list + 8},
                          Case{"list of a type no list has", FOURCC_LIST, pack_fourcc('h', 'd', 'r', 'l'), false, 0},
                          Case{"plain chunk by identifier", movi, 0, true, 32}}) {
        MemoryIn in(file);
        RiffChunk riff, ck;
        ASSERT_TRUE(riff_form(in.file, pack_fourcc('A', 'V', 'I', ' '), riff));
        EXPECT_EQ(riff_find(in.file, riff.begin + 4, riff.end, c.id, ck, c.type), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(ck.begin, c.begin) << c.name;
        }
    }
}

// Inputs whose sizes lie: every search ends, and ends as "not found".
struct Hostile {
    const char* name;
    Bytes file;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileSizes : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileSizes, SearchEndsNotFound)
{
    MemoryIn in(GetParam().file);
    RiffChunk data;
    EXPECT_FALSE(find_in_wave(in.file, DATA, data));
}

const Bytes FMT = chunk("fmt ", Bytes(16, 0));

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSizes,
    ::testing::Values(
        Hostile{"empty", {}},
        Hostile{"header_cut_off", text("RIFF\x10")},
        Hostile{"no_wave_form", cat({text("RIFF"), u32(28), text("AVI "), FMT})},
        Hostile{"riff_size_below_type", cat({text("RIFF"), u32(2), text("WAVE"), text("data"), u32(0)})},
        Hostile{"form_not_first", cat({chunk("JUNK", Bytes(4)), text("RIFF"), u32(28), text("WAVE"), FMT})},
        Hostile{"negative_size_loops_back", cat({text("RIFF"), u32(100), text("WAVE"), text("fmt "), u32(0xFFFFFFF8), FMT})},
        Hostile{"huge_size", cat({text("RIFF"), u32(100), text("WAVE"), text("fmt "), u32(0x7FFFFFF0), FMT})},
        Hostile{"no_data_chunk", cat({text("RIFF"), u32(28), text("WAVE"), FMT})},
        Hostile{"riff_size_beyond_file", cat({text("RIFF"), u32(0x7FFFFFFF), text("WAVE"), FMT, FMT})},
        Hostile{"data_header_cut_off", cat({text("RIFF"), u32(40), text("WAVE"), FMT, text("da")})},
        // Where the pad byte is not skipped, the walk lands on a "data" header.
        Hostile{"data_header_only_without_the_pad",
                cat({text("RIFF"), u32(4 + 9 + 8 + 3), text("WAVE"), text("odd "), u32(1), text("x"), text("data"), u32(0), Bytes(3)})}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
