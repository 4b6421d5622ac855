// Shift_JIS and UTF-8 title decoding.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sjis_reference.h"
#include "sjis.h"

namespace {

std::u16string decode_sjis(const std::string& bytes)
{
    std::vector<std::uint16_t> out(bytes.size() + 1, 0xAAAA);
    EXPECT_EQ(sjis_to_ucs2(bytes.c_str(), out.data()), 1);
    return std::u16string(reinterpret_cast<const char16_t*>(out.data()));
}

// The committed table is the C library's CP932 mapping, but for the codes we
// leave out on purpose and the single-byte rules; nothing else may differ.
TEST(SjisTable, MatchesIconvCp932ButForTheExclusions)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP932 converter";
    int excluded_with_a_character = 0;
    for (std::size_t i = 0; i < SJIS_TABLE_SIZE; ++i) {
        const unsigned code = sjis_table_code(i);
        const std::uint16_t expected = cp932_by_iconv(cd, code);
        const std::uint16_t got = SJIS_TABLE[i];
        if (code == 0xA0) {
            EXPECT_EQ(got, 0x007F);
        } else if (code < 0x80) {
            EXPECT_EQ(got, code) << "ASCII maps to itself";
        } else if (sjis_excluded(code)) {
            EXPECT_EQ(got, 0) << std::hex << code;
            excluded_with_a_character += expected != 0;
        } else {
            EXPECT_EQ(got, expected) << std::hex << "code 0x" << code;
        }
    }
    iconv_close(cd);
    // Sanity of the comparison itself: the exclusions do remove characters.
    EXPECT_GT(excluded_with_a_character, 1000);
}

TEST(SjisTable, ExclusionRanges)
{
    for (unsigned code : {0xF040u, 0xF9FCu, 0xFAF7u, 0xFAFCu, 0xFB40u, 0xFBFCu, 0xFC40u, 0xFC4Bu, 0xA0A0u, 0xDF40u})
        EXPECT_EQ(sjis_lookup(code), 0) << std::hex << code;
    for (unsigned code : {0xEEFCu, 0xFAF6u, 0xFA40u})
        EXPECT_NE(sjis_lookup(code), 0) << std::hex << code;
}

struct Decoding {
    const char* bytes;
    std::u16string text;
};

std::string hex(const char* bytes)
{
    std::string s;
    for (const char* p = bytes; *p != 0; ++p) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(*p));
        s += b;
    }
    return s.empty() ? "empty" : s;
}

void PrintTo(const Decoding& d, std::ostream* os) { *os << hex(d.bytes); }

class SjisDecoding : public ::testing::TestWithParam<Decoding> {};

TEST_P(SjisDecoding, Decodes)
{
    EXPECT_EQ(decode_sjis(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SjisDecoding,
    ::testing::Values(Decoding{"ABC", u"ABC"},                      //
                      Decoding{"\x82\xa0", u"\u3042"},              // hiragana a
                      Decoding{"\x81\x60", u"\uFF5E"},              // full-width tilde
                      Decoding{"\x81\x5f", u"\uFF3C"},              // full-width reverse solidus
                      Decoding{"\x87\x40", u"\u2460"},              // NEC special: circled 1
                      Decoding{"\xed\x40", u"\u7E8A"},              // NEC-selected IBM extension
                      Decoding{"\xfa\x40", u"\u2170"},              // IBM extension: small roman 1
                      Decoding{"\xf0\x40", u""},                    // user-defined area
                      Decoding{"\xfc\x4b", u""},                    // IBM extension left out
                      Decoding{"A\x82", u"A"},                      // lone lead byte at the end
                      Decoding{"\xb1", u"\uFF71"},                  // half-width katakana
                      Decoding{"\xa1\xdf", u"\uFF61\uFF9F"},       // first and last single-byte kana
                      Decoding{"\xa0", u"\u007F"},                  //
                      Decoding{"\x5c\x7e", u"\\~"},                 // not yen sign and overline
                      Decoding{"\x82\x41", u""},                    // ASCII taken as trail byte
                      Decoding{"\x80\x41\xfd\x41\xff\x41", u""},    // lead bytes never mapped
                      Decoding{"\x83\x4a\x83\x94\x83\x8d\x82\xcc\x93\x47\x82\xcd",
                               u"カヴロの敵は"},
                      Decoding{"\xf0\x40Z\x82", u"Z"},
                      Decoding{"\x82\x0a" "A\x82\x09\x82\x1f" "B\x81\x7f", u"AB"}));  // controls taken as trail bytes

TEST(SjisDecoding, NullPointersWriteNothing)
{
    std::uint16_t out[4] = {0x1111, 0x1111, 0x1111, 0x1111};
    EXPECT_EQ(sjis_to_ucs2(nullptr, out), 0);
    EXPECT_EQ(out[0], 0x1111);
    EXPECT_EQ(sjis_to_ucs2("A", nullptr), 0);
}

struct Utf8Case {
    const char* bytes;
    int result;
    std::u16string text;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << hex(c.bytes); }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, Decodes)
{
    const std::string bytes = GetParam().bytes;
    std::vector<std::uint16_t> out(bytes.size() + 1, 0xAAAA);
    EXPECT_EQ(utf8_to_ucs2(bytes.c_str(), out.data()), GetParam().result);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data())), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Utf8Decoding,
    ::testing::Values(Utf8Case{"ABC", 1, u"ABC"},                    //
                      Utf8Case{"\xc3\xa9", 1, u"\u00E9"},            // two bytes
                      Utf8Case{"\xe3\x81\x82", 1, u"\u3042"},        // three bytes
                      Utf8Case{"\xef\xbf\xbf", 1, u"\uFFFF"},        // the last 16-bit code
                      Utf8Case{"\xf0\x9f\x98\x80", 0, u""},          // beyond 16 bits
                      Utf8Case{"\xc0\xaf", 0, u""},                  // overlong
                      Utf8Case{"\xe0\x80\xaf", 0, u""},              // overlong
                      Utf8Case{"\xed\xa0\x80", 0, u""},              // surrogates, first to last
                      Utf8Case{"A\xed\xaf\xbf", 0, u""},             //
                      Utf8Case{"\xed\xb0\x80Z", 0, u""},             //
                      Utf8Case{"\xed\xbf\xbf", 0, u""},              //
                      Utf8Case{"\xed\x9f\xbf\xee\x80\x80", 1, u"\uD7FF\uE000"},  // their neighbours
                      Utf8Case{"A\x80", 0, u""},                     // stray continuation
                      Utf8Case{"\xe3\x81", 0, u""},                  // cut off at the end
                      Utf8Case{"\xe3\x41\x82", 0, u""},              // continuation missing
                      Utf8Case{"\xff", 0, u""}));

}  // namespace
