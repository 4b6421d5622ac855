// The inputs a run reads, as the renderer and the dialog see them: which file
// each is, and whether it is usable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "inputs.h"
#include "test_support.h"

namespace {

// The renderer's folder: installed clips and the converter are found beside it.
std::string renderer_folder()
{
    const std::string path = KAVROAVI2_PATH;
    return path.substr(0, path.rfind('/'));
}

// The room reads the working folder: each case runs in a scratch folder.
class InWorkingFolder {
public:
    explicit InWorkingFolder(const std::string& dir) : m_old(std::filesystem::current_path())
    {
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InWorkingFolder()
    {
        EXPECT_EQ(chdir(m_old.c_str()), 0);
    }
    InWorkingFolder(const InWorkingFolder&) = delete;
    InWorkingFolder& operator=(const InWorkingFolder&) = delete;

private:
    std::string m_old;
};

struct InputCase {
    const char* name;
    std::function<void(const kt::ScratchDir&)> spoil;  // after the font and clips are in place
    InputProblem font, short_clip, long_clip;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class Inputs : public ::testing::TestWithParam<InputCase> {};

const kt::Bytes GARBAGE = kt::text("not a font, not a sound");

TEST_P(Inputs, EachSaysWhetherItIsUsable)
{
    const InputCase& c = GetParam();
    kt::ScratchDir dir;
    dir.provide_font();
    dir.provide_clips();
    c.spoil(dir);
    const InWorkingFolder here(dir.path());
    const std::vector<InputReport> reports = check_inputs(renderer_folder());
    ASSERT_EQ(reports.size(), 1 + std::size(CLIP_INPUTS));
    const InputProblem expected[] = {c.font, c.short_clip, c.long_clip};
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const InputReport& r = reports[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.kind, i == 0 ? InputKind::font : InputKind::clip);
        EXPECT_EQ(r.name, i == 0 ? FONT_FILE_NAME : CLIP_INPUTS[i - 1].name);
        EXPECT_EQ(r.problem, expected[i]);
        EXPECT_EQ(r.usable, expected[i] == InputProblem::none);
        EXPECT_TRUE(r.from_working_folder);
        EXPECT_EQ(r.path, r.name);
        if (i > 0) {
            EXPECT_EQ(r.bytes, clip_bytes(CLIP_INPUTS[i - 1]));
        }
    }
}

const InputCase CASES[] = {
    {"all_usable", [](const kt::ScratchDir&) {}, InputProblem::none, InputProblem::none, InputProblem::none},
    {"font_not_a_font", [](const kt::ScratchDir& d) { kt::write_file(d / FONT_FILE_NAME, GARBAGE); },
     InputProblem::not_font, InputProblem::none, InputProblem::none},
    {"font_a_folder",
     [](const kt::ScratchDir& d) {
         unlink((d / FONT_FILE_NAME).c_str());
         mkdir((d / FONT_FILE_NAME).c_str(), 0700);
     },
     InputProblem::not_regular, InputProblem::none, InputProblem::none},
    {"short_clip_not_sound", [](const kt::ScratchDir& d) { kt::write_file(d / SHORT_CLIP_NAME, GARBAGE); },
     InputProblem::none, InputProblem::not_sound, InputProblem::none},
    // A FIFO nobody writes to: refused at once, never waited on.
    {"long_clip_a_fifo",
     [](const kt::ScratchDir& d) {
         unlink((d / LONG_CLIP_NAME).c_str());
         mkfifo((d / LONG_CLIP_NAME).c_str(), 0600);
     },
     InputProblem::none, InputProblem::none, InputProblem::not_regular},
    // A link that leads nowhere is the user's file, reported, not replaced.
    {"short_clip_dangling_link",
     [](const kt::ScratchDir& d) {
         unlink((d / SHORT_CLIP_NAME).c_str());
         symlink("nowhere.wav", (d / SHORT_CLIP_NAME).c_str());
     },
     InputProblem::none, InputProblem::not_regular, InputProblem::none},
};

INSTANTIATE_TEST_SUITE_P(, Inputs, ::testing::ValuesIn(CASES), [](const auto& info) { return std::string(info.param.name); });

// With no clip in the working folder, the renderer's installed clip is used.
TEST(InputsInstalled, ClipFromBesideTheRenderer)
{
    kt::ScratchDir dir;
    const InWorkingFolder here(dir.path());
    const std::string folder = renderer_folder();
    for (const ClipInput& clip : CLIP_INPUTS) {
        const InputReport r = check_clip(clip, folder);
        SCOPED_TRACE(clip.name);
        EXPECT_FALSE(r.from_working_folder);
        if (r.path == clip.name) {
            EXPECT_EQ(r.problem, InputProblem::missing);  // no installed clip in this build tree
        } else {
            EXPECT_TRUE(r.usable);
            EXPECT_NE(r.path.find(folder), std::string::npos);
        }
    }
}

// The table and the renderer's sound agree: one frame under each typed
// character, the hold under the whole title.
TEST(ClipTable, FramesEachClipCovers)
{
    ASSERT_EQ(std::size(CLIP_INPUTS), 2u);
    EXPECT_STREQ(CLIP_INPUTS[0].name, SHORT_CLIP_NAME);
    EXPECT_EQ(CLIP_INPUTS[0].frames, 1);
    EXPECT_STREQ(CLIP_INPUTS[1].name, LONG_CLIP_NAME);
    EXPECT_EQ(CLIP_INPUTS[1].frames, HOLD_FRAMES);
}

// The build and the scripts copy, install and ship the clips the table names,
// read from it by tools/clip-names.sh.
TEST(ClipTable, ScriptsReadTheTable)
{
    std::string names;
    for (const ClipInput& clip : CLIP_INPUTS)
        names += std::string(clip.name) + "\n";
    const kt::RunResult r = kt::run_shell(KAVRO_TOOLS_DIR "/clip-names.sh");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, names);
}

}  // namespace
