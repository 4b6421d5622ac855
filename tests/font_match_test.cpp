// Font choices against what fontconfig's own command line answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.h"
#include "font_match.h"

namespace {

// "FILE\tINDEX" as fc-match prints it for the pattern.
std::string fc_match(const std::string& pattern)
{
    return kt::run_shell("fc-match -f '%{file}\\t%{index}' '" + pattern + "'").out;
}

std::string as_fc_match(const FontMatch& m) { return m.file + "\t" + std::to_string(m.index); }

// fontconfig's caches are handed back after the suite, as the renderer does.
class FontMatching : public ::testing::Test {
protected:
    static void TearDownTestSuite() { release_font_matching(); }
};

}  // namespace

TEST_F(FontMatching, CharacterFallbackIsFcMatchsChoice)
{
    // A kanji, a Latin letter, a symbol the Mincho lacks.
    for (const char32_t code : {U'\u6575', U'A', U'\u263A'}) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
        SCOPED_TRACE(hex);
        const FontMatch m = match_font_for_character(code);
        ASSERT_TRUE(m.found());
        EXPECT_EQ(as_fc_match(m), fc_match(std::string("serif:lang=ja:charset=") + hex));
    }
}

TEST_F(FontMatching, NothingForACharacterNoFontHas)
{
    EXPECT_FALSE(match_font_for_character(0x10FFFD).found());  // private use, plane 16
}

TEST_F(FontMatching, JapaneseFontIsAFaceZeroWhenAsked)
{
    const FontMatch any = match_japanese_font(false);
    const FontMatch zero = match_japanese_font(true);
    ASSERT_TRUE(zero.found());
    EXPECT_EQ(zero.index, 0);
    ASSERT_TRUE(any.found());
    // The sort's first Japanese face: the same as fontconfig's answer when
    // that is Japanese, as on a machine with a Mincho installed.
    EXPECT_EQ(as_fc_match(any), fc_match("serif:lang=ja"));
}
