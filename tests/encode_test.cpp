// The compressed formats (-f mp4, -f webm, -f mov): the movie the AVI is, frame by
// frame and sound for sound, and every promise the AVI run keeps.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "contract.h"
#include "frame_stream.h"
#include "h264_levels.h"
#include "movie_format.h"
#include "settings.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const kt::Bytes OLD_MOVIE = kt::text("old movie");

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using kt::shell_out;

void prepare(const kt::ScratchDir& dir) { dir.provide_inputs(); }

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What ffprobe says of a movie: its streams' codecs, its video frames counted
// by decoding, and its length in seconds.
struct Probe {
    std::string codecs;  // "h264,aac"
    int frames = 0;
    double seconds = 0;
    int width = 0, height = 0;
};

Probe probe(const std::string& path)
{
    Probe p;
    p.codecs = shell_out("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted(path) +
                         " | paste -sd, -");
    if (!p.codecs.empty() && p.codecs.back() == '\n')
        p.codecs.pop_back();
    p.frames = std::atoi(shell_out("ffprobe -v error -select_streams v -count_frames -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 " + quoted(path)).c_str());
    p.seconds = std::atof(shell_out("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(path)).c_str());
    const std::string size = shell_out("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 " +
                                       quoted(path));
    std::sscanf(size.c_str(), "%d,%d", &p.width, &p.height);
    return p;
}

// The lowest luma PSNR of any frame of movie against the AVI's, the
// movie's padding cut off.
double lowest_luma_psnr(const std::string& movie, const std::string& avi, int width, int height, const std::string& dir)
{
    const std::string stats = dir + "/psnr.txt";
    shell_out("ffmpeg -v error -nostdin -i " + quoted(movie) + " -i " + quoted(avi) + " -lavfi '[0:v]format=gray,crop=" +
              std::to_string(width) + ":" + std::to_string(height) +
              ":0:0[a];[1:v]format=yuv420p,format=gray[b];[a][b]psnr=stats_file=" + stats + "' -f null -");
    double lowest = INFINITY;
    int frames = 0;
    const kt::Bytes text = kt::read_file(stats);
    const std::string s(text.begin(), text.end());
    for (std::size_t at = s.find("psnr_y:"); at != std::string::npos; at = s.find("psnr_y:", at + 1)) {
        lowest = std::min(lowest, std::strtod(s.c_str() + at + 7, nullptr));
        ++frames;
    }
    EXPECT_GT(frames, 0);
    return lowest;
}

// The first sample louder than a whisper, the sound decoded at the AVI's
// rate; -1 for none.
long first_loud_sample(const std::string& movie)
{
    // The decoder is cut short once the sample is found.
    const std::string out = shell_out("ffmpeg -v quiet -nostdin -i " + quoted(movie) +
                                      " -map 0:a -ac 1 -ar 11025 -f s16le - | od -An -v -td2 -w2 | "
                                      "awk '$1 > 3000 || $1 < -3000 { print NR - 1; exit }'");
    return out.empty() ? -1 : std::atol(out.c_str());
}

// The frame of the AVI's that sample falls in.
int first_loud_frame(const std::string& movie)
{
    const long sample = first_loud_sample(movie);
    return sample < 0 ? -1 : static_cast<int>(sample / TITLE_MOVIE.frame_samples());
}

// The length of the movie's sound as its decoder gives it, in seconds: the
// sound stream's own, which a container's length may hide.
double sound_seconds(const std::string& movie)
{
    const std::string bytes = shell_out("ffmpeg -v error -nostdin -i " + quoted(movie) +
                                        " -map 0:a -ac 1 -ar 11025 -f s16le - | wc -c");
    return std::atof(bytes.c_str()) / 2 / 11025;
}

// The brightest luma of the padding an odd side gets (the last column when
// the width is odd, the last row when the height is), over every frame.
int brightest_padding(const std::string& movie, int width, int height)
{
    int brightest = 0;
    for (const std::string crop : {width % 2 != 0 ? "crop=1:ih:iw-1:0" : "", height % 2 != 0 ? "crop=iw:1:0:ih-1" : ""}) {
        if (crop.empty())
            continue;
        const std::string out = shell_out("ffmpeg -v error -nostdin -i " + quoted(movie) + " -vf " + crop +
                                          ",format=gray -f rawvideo - | od -An -v -tu1 -w1 | sort -n | tail -1");
        brightest = std::max(brightest, std::atoi(out.c_str()));
    }
    return brightest;
}

struct Format {
    const char* name;
    const char* codecs;
    bool padded;  // 4:2:0, odd sides made even
    bool exact;   // the AVI's pixels and samples, every one
};
const Format FORMATS[] = {
    {"mp4", "h264,aac", true, false}, {"webm", "vp9,opus", true, false}, {"mov", "qtrle,pcm_s16le", false, true}};

// The side as the format stores it.
int stored_side(const Format& f, int side) { return f.padded ? (side + 1) / 2 * 2 : side; }

// Each format at a common size and an odd one (4:2:0 padded to even with black):
// the AVI's frames, frame count, length and sound.
TEST(Encoded, SameMovieAsTheAvi)
{
    kt::ScratchDir dir;
    prepare(dir);
    for (const char* size : {"640x480", "161x121"}) {
        int width = 0, height = 0;
        std::sscanf(size, "%dx%d", &width, &height);
        ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", size, "-u", "ABCDEFGHI", "-o", "title.avi"}).exit_code, 0);
        const Probe avi = probe(dir / "title.avi");
        const int avi_loud = first_loud_frame(dir / "title.avi");
        ASSERT_GT(avi_loud, 0);
        for (const Format& f : FORMATS) {
            SCOPED_TRACE(std::string(f.name) + " " + size);
            const std::string name = std::string("title.") + f.name;
            const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-s", size, "-u", "ABCDEFGHI", "-f", f.name, "-o", name});
            ASSERT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(r.out, "");
            const Probe p = probe(dir / name);
            EXPECT_EQ(p.codecs, f.codecs);
            EXPECT_EQ(p.width, stored_side(f, width));
            EXPECT_EQ(p.height, stored_side(f, height));
            EXPECT_EQ(p.frames, avi.frames);
            EXPECT_NEAR(p.seconds, avi.seconds, 0.05);
            EXPECT_NEAR(sound_seconds(dir / name), avi.seconds, 0.03);
            if (std::strcmp(f.name, "webm") == 0) {  // small enough to share, its sound's rate fit for the source
                EXPECT_LE(20 * fs::file_size(dir / name), fs::file_size(dir / "title.avi"));
            }
            EXPECT_GE(lowest_luma_psnr(dir / name, dir / "title.avi", width, height, dir.path()), 35.0);
            // Black as the limited range has it, give or take the codec's ringing.
            if (f.padded) {
                EXPECT_LE(brightest_padding(dir / name, width, height), 40);
            }
            if (f.exact) {
                for (const char* stream : {"-map 0:v -f rawvideo -pix_fmt rgb24", "-map 0:a -f s16le"}) {
                    const std::string decode = std::string(" ") + stream + " - | md5sum";
                    EXPECT_EQ(shell_out("ffmpeg -v error -nostdin -i " + quoted(dir / name) + decode),
                              shell_out("ffmpeg -v error -nostdin -i " + quoted(dir / "title.avi") + decode))
                        << stream;
                }
            }
            EXPECT_NEAR(first_loud_frame(dir / name), avi_loud, 1);
        }
    }
}

// To a pipe the MP4 goes out in fragments, as it is made; a file gets its
// index first, so that a player starts before the whole file is read.
TEST(Encoded, PipeGetsAStreamFileGetsItsIndexFirst)
{
    kt::ScratchDir dir;
    prepare(dir);
    const std::string program = quoted(KAVROAVI2_PATH);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", "161x121", "-u", "ABC", "-o", "title.avi"}).exit_code, 0);
    const Probe avi = probe(dir / "title.avi");
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        const std::string piped = dir / (std::string("piped.") + f.name);
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + program + " -s 161x121 -u ABC -f " +
                                              f.name + " -o - | cat > " + quoted(piped));
        ASSERT_EQ(r.exit_code, 0);
        const Probe p = probe(piped);
        EXPECT_EQ(p.codecs, f.codecs);
        EXPECT_EQ(p.frames, avi.frames);
        EXPECT_GE(lowest_luma_psnr(piped, dir / "title.avi", 161, 121, dir.path()), 35.0);
        EXPECT_NEAR(first_loud_frame(piped), first_loud_frame(dir / "title.avi"), 1);
    }
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", "161x121", "-u", "ABC", "-f", "mp4", "-o", "file.mp4"}).exit_code, 0);
    const kt::Bytes file = kt::read_file(dir / "file.mp4");
    const kt::Bytes piped = kt::read_file(dir / "piped.mp4");
    const auto at = [](const kt::Bytes& b, const char* box) {
        return std::search(b.begin(), b.end(), box, box + 4) - b.begin();
    };
    EXPECT_LT(at(file, "moov"), at(file, "mdat"));
    EXPECT_LT(at(piped, "moof"), static_cast<long>(piped.size()));
}

// "-f" in either case, its value in either case; the AVI whatever the name
// unless asked; a format we do not write is refused as an output that cannot
// be opened, before the output is touched.
TEST(Encoded, FormatOption)
{
    kt::ScratchDir dir;
    prepare(dir);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-u", "AB", "-s", "64x48", "-o", "plain.avi"}).exit_code, 0);
    const kt::Bytes plain = kt::read_file(dir / "plain.avi");
    struct Case {
        std::vector<std::string> args;
        const char* out;
        const char* magic;  // at byte 4 for MP4, 0 for the others
    } cases[] = {
        {{"-o", "named.mp4"}, "", "RIFF"},
        {{"-f", "avi", "-o", "named.mp4"}, "", "RIFF"},
        {{"-F", "AVI", "-o", "named.mp4"}, "", "RIFF"},
        {{"-f", "MP4", "-o", "named.mp4"}, "", "ftyp"},
        {{"-F", "WebM", "-o", "named.mp4"}, "", "\x1a\x45\xdf\xa3"},
        {{"-f", "MOV", "-o", "named.mp4"}, "", "ftyp"},
        {{"-f", "mkv", "-o", "named.mp4"}, MSG_OPEN, nullptr},
        {{"-f", "", "-o", "named.mp4"}, MSG_OPEN, nullptr},
        {{"-f", "mp4 ", "-o", "named.mp4"}, MSG_OPEN, nullptr},
        {{"-f", "Gif", "-o", "named.mp4"}, "", "GIF8"},
        {{"-f", "mp4", "-f", "flv", "-o", "named.mp4"}, MSG_OPEN, nullptr},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& a : c.args)
            trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        kt::write_file(dir / "named.mp4", OLD_MOVIE);
        std::vector<std::string> args{"-u", "AB", "-s", "64x48"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kt::RunResult r = kt::run_renderer_in(dir.path(), args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.magic == nullptr ? 1 : 0);
        const kt::Bytes got = kt::read_file(dir / "named.mp4");
        if (c.magic == nullptr) {
            EXPECT_EQ(got, OLD_MOVIE);
        } else if (std::strcmp(c.magic, "RIFF") == 0) {
            EXPECT_EQ(got, plain);
        } else {
            const std::size_t at = std::strcmp(c.magic, "ftyp") == 0 ? 4 : 0;
            ASSERT_GT(got.size(), at + 4);
            EXPECT_EQ(std::string(got.begin() + at, got.begin() + at + 4), c.magic);
        }
    }
    std::vector<std::string> inputs_and_outputs{"msmincho.ttc", "named.mp4", "plain.avi"};
    for (const ClipInput& clip : CLIP_INPUTS)
        inputs_and_outputs.push_back(clip.name);
    std::sort(inputs_and_outputs.begin(), inputs_and_outputs.end());
    EXPECT_EQ(names_in(dir.path()), inputs_and_outputs);
}

// "-f" came later, like "-u": an option's value that reads "-f" stays that
// value, so no command line that worked before changes meaning.
TEST(Encoded, FormatOptionTakesNoOtherOptionsValue)
{
    const struct {
        std::vector<const char*> args;
        const char* format;  // null: none
        const char* title;   // ASCII
    } cases[] = {
        {{"-m", "-f", "mp4"}, "avi", "-f"},
        {{"-u", "-f", "webm"}, "avi", "-f"},
        {{"-o", "-f", "mp4"}, "avi", "SAMPLE"},
        {{"-f", "webm", "-m", "AB"}, "webm", "AB"},
        {{"-f", "-m", "AB"}, nullptr, "SAMPLE"},
        {{"-f"}, "avi", "SAMPLE"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"kavroavi2"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RenderSettings s{};
        parse_command_line(s, static_cast<int>(argv.size()), argv.data());
        std::string title;
        for (int i = 0; s.title[i] != 0; ++i)
            title += static_cast<char>(s.title[i]);
        EXPECT_EQ(s.format, c.format ? output_format_named(c.format) : nullptr) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(title, c.title) << c.args[0] << " " << c.args.size();
    }
}

pid_t start_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args)
{
    std::string run = "cd " + quoted(dir) + " && exec " + quoted(program);
    for (const auto& a : args)
        run += " " + quoted(a);
    std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(run.c_str()), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A user gives up while the encoder works: the run ends by the signal, the
// earlier movie keeps its bytes, nothing is left beside it, and the encoder
// ends with the renderer. The renderer is caught while its encoder lives (it
// names the movie only after the encoder has ended), stopped there, and sent
// the signal; a run that ended first is started again.
TEST(Encoded, InterruptedKeepsTheEarlierMovie)
{
    kt::ScratchDir dir;
    prepare(dir);
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        kt::write_file(dir / "movie.mp4", OLD_MOVIE);
        const std::vector<std::string> before = names_in(dir.path());
        pid_t pid = -1;
        pid_t encoder = -1;
        for (int attempt = 0; attempt < 50 && encoder < 0; ++attempt) {
            kt::write_file(dir / "movie.mp4", OLD_MOVIE);
            pid = start_in(dir.path(), KAVROAVI2_PATH, {"-u", "ABCDEFG", "-s", "1920x1440", "-f", "mp4", "-o", "movie.mp4"});
            ASSERT_GT(pid, 0);
            std::vector<pid_t> encoders;
            while (encoders.empty() && kt::still_running(pid)) {
                usleep(1000);
                encoders = kt::live_processes_named(ENCODER_PROGRAM, pid);
            }
            int status = 0;
            if (!kt::stop_child(pid, status))
                continue;  // ended already
            kt::ProcessState state;
            if (!encoders.empty() && kt::process_state(encoders.front(), state) && state.state != 'Z') {
                encoder = encoders.front();
                break;
            }
            kill(pid, SIGCONT);
            wait_for(pid);
        }
        ASSERT_GT(encoder, 0) << "no run was caught while its encoder worked";
        kill(pid, sig);
        kill(pid, SIGCONT);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_TRUE(kt::ends_soon(encoder)) << "the encoder outlived the renderer";
        EXPECT_EQ(kt::read_file(dir / "movie.mp4"), OLD_MOVIE);
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

// The renderer installed alone, with whatever stands in for its encoder.
std::string install_renderer(const kt::ScratchDir& prefix, const char* encoder_script)
{
    fs::create_directories(prefix / "bin");
    const std::string program = prefix / "bin/kavroavi2";
    kt::copy_file(KAVROAVI2_PATH, program);
    chmod(program.c_str(), 0755);
    if (encoder_script != nullptr) {
        kt::write_file(prefix / "bin/kavroenc", kt::text(encoder_script));
        chmod((prefix / "bin/kavroenc").c_str(), 0755);
    }
    return program;
}

// An encoder that is missing, cannot open its codecs, dies or fails: one
// line, exit 1, the earlier movie kept and nothing left.
TEST(Encoded, EncoderMissingOrFailing)
{
    const struct {
        const char* name;
        const char* script;  // null: no encoder at all
        const char* out;
    } cases[] = {
        {"missing", nullptr, MSG_ENCODER},
        {"not a program", "no program at all\n", MSG_ENCODER},
        {"cannot open", "#!/bin/sh\nexit 2\n", MSG_ENCODER},
        {"dies", "#!/bin/sh\nhead -c 100000 > /dev/null\nkill -KILL $$\n", MSG_WRITE},
        {"fails after writing", "#!/bin/sh\necho partial movie\ncat > /dev/null\nexit 3\n", MSG_WRITE},
        {"stops reading", "#!/bin/sh\nexec 0<&-\necho half\nexit 0\n", MSG_WRITE},
        {"says much and fails", "#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' x >&2\ncat > /dev/null\nexit 3\n", MSG_WRITE},
        {"out of memory", "#!/bin/sh\necho 'x264 [error]: malloc of size 9 failed' >&2\ncat > /dev/null\nexit 4\n", MSG_MEMORY},
        {"loader out of memory",
         "#!/bin/sh\necho \"$0: error while loading shared libraries: libavcodec.so.59: failed to map segment from "
         "shared object\" >&2\nexit 127\n",
         MSG_MEMORY},
        {"loader missing a library",
         "#!/bin/sh\necho \"$0: error while loading shared libraries: libavcodec.so.59: cannot open shared object "
         "file: No such file or directory\" >&2\nexit 127\n",
         MSG_ENCODER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt::ScratchDir dir, prefix;
        prepare(dir);
        const std::string program = install_renderer(prefix, c.script);
        kt::write_file(dir / "movie.mp4", OLD_MOVIE);
        const std::vector<std::string> before = names_in(dir.path());
        // Standard error too: nothing the encoder says reaches the user.
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(program) +
                                              " -u ABC -s 320x240 -f mp4 -o movie.mp4 2>&1");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(kt::read_file(dir / "movie.mp4"), OLD_MOVIE);
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

// The outputs the AVI fails on fail the same way: a full device, a pipe
// whose reader leaves.
TEST(Encoded, WriteFailuresAsTheAvi)
{
    kt::ScratchDir dir;
    prepare(dir);
    for (const char* format : {"avi", "mp4", "webm", "mov"}) {
        SCOPED_TRACE(format);
        const kt::RunResult full = kt::run_renderer_in(dir.path(), {"-u", "ABC", "-s", "320x240", "-f", format, "-o", "/dev/full"});
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_EQ(full.out, MSG_WRITE);
        const kt::RunResult left = kt::run_shell(
            "cd " + quoted(dir.path()) + " && { " + quoted(KAVROAVI2_PATH) + " -u ABC -s 320x240 -f " + format +
            " -o - 2> err.txt; echo $? > rc.txt; } | head -c 10 > /dev/null; cat rc.txt err.txt");
        EXPECT_EQ(left.out, std::string("1\n") + MSG_WRITE);
    }
}


// kavroenc --from-avi: a movie the renderer wrote, converted as the renderer
// converts its frames (odd sides padded), frame by frame and sound for
// sound, the progress told after each frame.
TEST(FromAvi, SameMovieAsTheRenderers)
{
    kt::ScratchDir dir;
    prepare(dir);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", "161x121", "-u", "ABCDEF", "-o", "title.avi"}).exit_code, 0);
    const Probe avi = probe(dir / "title.avi");
    const int avi_loud = first_loud_frame(dir / "title.avi");
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        const std::string name = dir / (std::string("title.") + f.name);
        const kt::RunResult r = kt::run_shell(quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " " + f.name + " < " +
                                              quoted(dir / "title.avi") + " > " + quoted(name) + " 2> " +
                                              quoted(dir / "progress.txt"));
        ASSERT_EQ(r.exit_code, 0);
        const Probe p = probe(name);
        EXPECT_EQ(p.codecs, f.codecs);
        EXPECT_EQ(p.width, stored_side(f, 161));
        EXPECT_EQ(p.height, stored_side(f, 121));
        EXPECT_EQ(p.frames, avi.frames);
        EXPECT_NEAR(p.seconds, avi.seconds, 0.05);
        EXPECT_GE(lowest_luma_psnr(name, dir / "title.avi", 161, 121, dir.path()), 35.0);
        EXPECT_NEAR(first_loud_frame(name), avi_loud, 1);
        const kt::Bytes progress = kt::read_file(dir / "progress.txt");
        std::string expected;
        for (int i = 1; i <= avi.frames; ++i)
            expected += std::to_string(i) + " " + std::to_string(avi.frames) + "\n";
        EXPECT_EQ(std::string(progress.begin(), progress.end()), expected);
    }
}

// Anything but a whole movie of the renderer's kind is refused at once,
// nothing written: cut files, hostile headers, other AVIs, no file at all.
TEST(FromAvi, RefusesWhatIsNotTheRenderersMovie)
{
    kt::ScratchDir dir;
    prepare(dir);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", "64x48", "-u", "ABC", "-o", "title.avi"}).exit_code, 0);
    const kt::Bytes movie = kt::read_file(dir / "title.avi");
    const auto cut = [&](std::size_t n) { return kt::Bytes(movie.begin(), movie.begin() + static_cast<long>(n)); };
    const auto patched = [&](const char* fourcc, std::size_t at, std::uint32_t value) {
        kt::Bytes b = movie;
        const auto found = std::search(b.begin(), b.end(), fourcc, fourcc + 4) - b.begin();
        for (int i = 0; i < 4; ++i)
            b[static_cast<std::size_t>(found) + 8 + at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    kt::Bytes grey = movie;  // a palette that is not black and white
    const auto strf = std::search(grey.begin(), grey.end(), "strf", "strf" + 4) - grey.begin();
    grey[static_cast<std::size_t>(strf) + 8 + 40 + 4] = 0x80;
    const std::size_t idx1 = static_cast<std::size_t>(std::search(movie.begin(), movie.end(), "idx1", "idx1" + 4) - movie.begin());
    kt::Bytes no_index = cut(idx1);  // and the form's size made to match
    for (int i = 0; i < 4; ++i)
        no_index[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((idx1 - 8) >> (8 * i));
    const char last_frame_id[] = "00db";  // the last frame's chunk, not its index entry
    const auto last_frame =
        std::find_end(movie.begin(), movie.begin() + static_cast<long>(idx1), last_frame_id, last_frame_id + 4) - movie.begin();
    ASSERT_LT(static_cast<std::size_t>(last_frame) + 1100, idx1);
    kt::Bytes inside_cut = movie;  // 1000 bytes of the last picture gone
    inside_cut.erase(inside_cut.begin() + last_frame + 100, inside_cut.begin() + last_frame + 1100);
    // The GIF is written by a writer of its own from the same reading.
    for (const char* format : {"mp4", "gif"}) {
        SCOPED_TRACE(format);
        const std::string encoder = "timeout 20 " + quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " " + format;
        const std::string from_file = encoder + " < movie.avi";
        const struct {
            const char* name;
            kt::Bytes bytes;  // movie.avi
            std::string command;
        } cases[] = {
            {"empty", {}, from_file},
            {"header only", cut(200), from_file},
            {"a frame cut short", cut(AVI_FIRST_CHUNK + 2000), from_file},
            {"half", cut(movie.size() / 2), from_file},
            {"four bytes short", cut(movie.size() - 4), from_file},
            {"no index", no_index, from_file},
            {"bytes missing inside the last frame", inside_cut, from_file},
            {"rows top down", patched("strf", 8, static_cast<std::uint32_t>(-48)), from_file},
            {"more frames said than there are", patched("avih", 16, 1000), from_file},
            {"huge frames said", patched("avih", 16, 0xFFFFFFFF), from_file},
            {"hostile width", patched("strf", 4, 4000), from_file},
            {"eight frames a second", patched("strh", 24, 8), from_file},
            {"grey palette", grey, from_file},
            {"a pipe", movie, "cat movie.avi | " + encoder},
            {"a device", {}, encoder + " < /dev/zero"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            kt::write_file(dir / "movie.avi", c.bytes);
            const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + c.command + " > out.mp4 2> progress.txt");
            EXPECT_EQ(r.exit_code, ENCODER_FAILED);
            EXPECT_EQ(kt::read_file(dir / "out.mp4").size(), 0u);
        }
    }
    // Its own input as its output, however opened: refused before a byte is
    // written.
    const std::string encoder = "timeout 20 " + quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " mp4";
    for (const char* output : {"1<> movie.avi", ">> movie.avi"}) {
        SCOPED_TRACE(output);
        kt::write_file(dir / "movie.avi", movie);
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + encoder + " < movie.avi " + output +
                                              " 2> progress.txt");
        EXPECT_EQ(r.exit_code, ENCODER_FAILED);
        EXPECT_EQ(kt::read_file(dir / "movie.avi"), movie);
    }
    // A format it does not write, the movie's own, or no format.
    for (const char* args : {"mkv", "avi", ""}) {
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && timeout 20 " + quoted(KAVROENC_PATH) +
                                              " " + ENCODER_FROM_AVI + " " + args + " < title.avi > out.mp4");
        EXPECT_EQ(r.exit_code, ENCODER_FAILED) << args;
    }
}

// Every frame size the renderer makes converts, the long sides beyond what
// a picture a reader would hold without looking included.
TEST(FromAvi, TakesEverySizeTheRendererMakes)
{
    kt::ScratchDir dir;
    prepare(dir);
    for (const char* size : {"4097x3", "3x4097"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", size, "-u", "A", "-o", "title.avi"}).exit_code, 0);
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + quoted(KAVROENC_PATH) + " " +
                                              ENCODER_FROM_AVI + " mp4 < title.avi > title.mp4 2> progress.txt");
        ASSERT_EQ(r.exit_code, 0);
        const Probe p = probe(dir / "title.mp4");
        EXPECT_EQ(p.frames, probe(dir / "title.avi").frames);
        int width = 0, height = 0;
        std::sscanf(size, "%dx%d", &width, &height);
        EXPECT_EQ(p.width, (width + 1) / 2 * 2);
        EXPECT_EQ(p.height, (height + 1) / 2 * 2);
    }
}

// A frame size the codec cannot take is the encoder's line, said before any
// frame is made, for either format; the largest side it takes is made.
TEST(Encoded, SizesTheCodecsCannotTake)
{
    kt::ScratchDir dir;
    prepare(dir);
    for (const Format& f : FORMATS) {
        for (const char* size : {"16386x2", "2x16385"}) {
            SCOPED_TRACE(std::string(f.name) + " " + size);
            kt::write_file(dir / "movie.out", OLD_MOVIE);
            const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-s", size, "-u", "A", "-f", f.name, "-o", "movie.out"});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, MSG_ENCODER);
            EXPECT_EQ(kt::read_file(dir / "movie.out"), OLD_MOVIE);
        }
        SCOPED_TRACE(f.name);
        const kt::RunResult r = kt::run_renderer_in(dir.path(), {"-s", "16384x2", "-u", "A", "-f", f.name, "-o", "movie.out"});
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
}

// The same title makes the same bytes on any machine: the encoders' threads
// do not follow the cores, and the containers carry no random identifier.
TEST(Encoded, SameBytesOnOneCoreAsOnMany)
{
    if (kt::run_shell("nproc").out == "1\n")
        GTEST_SKIP() << "one core only";
    kt::ScratchDir dir;
    prepare(dir);
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        const std::string run = quoted(KAVROAVI2_PATH) + " -u ABC -s 320x240 -f " + f.name + " -o ";
        const kt::RunResult r = kt::run_shell("cd " + quoted(dir.path()) + " && " + run + "many && taskset -c 0 " + run + "one");
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(kt::read_file(dir / "many"), kt::read_file(dir / "one"));
    }
}

// Every frame of a movie's picture as 8-bit luma, width x height of it (the
// padding cut off), in the order they are shown; the AVI's as the encoders'
// video range has it.
std::vector<kt::Bytes> luma_frames(const std::string& movie, int width, int height, const std::string& dir)
{
    const std::string raw = dir + "/luma.raw";
    shell_out("ffmpeg -v error -nostdin -y -i " + quoted(movie) + " -map 0:v -vf format=yuv420p,crop=" +
              std::to_string(width) + ":" + std::to_string(height) + ":0:0,format=gray -f rawvideo " + quoted(raw));
    const kt::Bytes all = kt::read_file(raw);
    const std::size_t size = static_cast<std::size_t>(width) * height;
    std::vector<kt::Bytes> frames;
    for (std::size_t at = 0; at + size <= all.size(); at += size)
        frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + size));
    return frames;
}

double luma_psnr(const kt::Bytes& a, const kt::Bytes& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = sum / static_cast<double>(std::max<std::size_t>(a.size(), 1));
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The video frames' times in seconds, as the player shows them.
std::vector<double> frame_times(const std::string& movie)
{
    const std::string out = shell_out("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " +
                                      quoted(movie));
    std::vector<double> times;
    for (const char* p = out.c_str(); *p != '\0';) {
        char* end = nullptr;
        times.push_back(std::strtod(p, &end));
        if (end == p)
            break;
        p = end;
        while (*p == '\n' || *p == ',')
            ++p;
    }
    return times;
}

std::string stream_entry(const std::string& movie, const char* entry)
{
    std::string out = shell_out(std::string("ffprobe -v error -select_streams v -show_entries stream=") + entry +
                                " -of csv=p=0 " + quoted(movie));
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

// The types of every box of an MP4, nested ones included, in file order;
// "bad!" where a box's length runs past its parent.
void walk_boxes(const kt::Bytes& b, std::size_t begin, std::size_t end, std::vector<std::string>& types)
{
    static const std::set<std::string> containers{"moov", "trak", "mdia", "minf", "stbl", "edts",
                                                  "dinf", "mvex", "moof", "traf", "udta"};
    const auto u32be = [&](std::size_t at) {
        return std::uint64_t(b[at]) << 24 | std::uint64_t(b[at + 1]) << 16 | std::uint64_t(b[at + 2]) << 8 | b[at + 3];
    };
    for (std::size_t at = begin; at + 8 <= end;) {
        std::uint64_t size = u32be(at);
        std::size_t header = 8;
        if (size == 1 && at + 16 <= end) {
            size = u32be(at + 8) << 32 | u32be(at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        const std::string type(b.begin() + static_cast<long>(at + 4), b.begin() + static_cast<long>(at + 8));
        if (size < header || size > end - at) {
            types.push_back("bad!");
            return;
        }
        types.push_back(type);
        if (containers.count(type) != 0)
            walk_boxes(b, at + header, at + size, types);
        at += size;
    }
}

std::vector<std::string> box_types(const std::string& path)
{
    const kt::Bytes b = kt::read_file(path);
    std::vector<std::string> types;
    walk_boxes(b, 0, b.size(), types);
    return types;
}

// Each rate, into a file and into a pipe: every record's picture held for
// its share of frames at a constant rate, so that each frame is the AVI's
// of its time and the typing keeps the AVI's timing to the frame; the
// length and the sound the AVI's; the MP4 without edit lists and at the
// lowest H.264 level its size and rate fit.
TEST(FrameRate, EachPictureHeldForItsShareOfFrames)
{
    kt::ScratchDir dir;
    prepare(dir);
    const int width = 160, height = 120;
    const std::vector<std::string> title{"-s", "160x120", "-u", "ABC"};
    std::vector<std::string> avi_args = title;
    avi_args.insert(avi_args.end(), {"-o", "title.avi"});
    ASSERT_EQ(kt::run_renderer_in(dir.path(), avi_args).exit_code, 0);
    const Probe avi = probe(dir / "title.avi");
    const std::vector<kt::Bytes> avi_frames = luma_frames(dir / "title.avi", width, height, dir.path());
    ASSERT_EQ(static_cast<int>(avi_frames.size()), avi.frames);
    // The first typed frame, where the first click sounds.
    const double typed_at = static_cast<double>(LEAD_FRAMES) / FRAMES_PER_SECOND;
    const struct {
        const char* format;
        int rate;
        bool piped;
        int level;  // H.264's level_idc; 0: not H.264
    } cases[] = {
        // 10 x 8 macroblocks: 400 to 4800 a second.
        {"mp4", 25, false, 11}, {"mp4", 30, false, 11}, {"mp4", 50, false, 12}, {"mp4", 60, false, 12},
        {"mp4", 30, true, 11},  {"mp4", 60, true, 12},  {"mp4", 5, true, 10},   {"webm", 30, false, 0},
        {"webm", 60, false, 0}, {"webm", 25, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " at " + std::to_string(c.rate) + (c.piped ? " piped" : ""));
        const std::string name = dir / (std::string("rate.") + c.format);
        std::string run = "cd " + quoted(dir.path()) + " && " + quoted(KAVROAVI2_PATH);
        for (const std::string& a : title)
            run += " " + a;
        run += std::string(" -f ") + c.format + " --frame-rate " + std::to_string(c.rate);
        run += c.piped ? " -o - | cat > " + quoted(name) : " -o " + quoted(name);
        ASSERT_EQ(kt::run_shell(run).exit_code, 0);

        const int share = c.rate / FRAMES_PER_SECOND;
        const Probe p = probe(name);
        EXPECT_EQ(p.frames, avi.frames * share);
        if (!c.piped || c.level != 0) {  // a streamed WebM states no length
            EXPECT_NEAR(p.seconds, avi.seconds, 0.05);
        }
        EXPECT_NEAR(sound_seconds(name), avi.seconds, 0.03);
        EXPECT_EQ(stream_entry(name, "r_frame_rate"), std::to_string(c.rate) + "/1");
        const std::vector<double> times = frame_times(name);
        ASSERT_EQ(static_cast<int>(times.size()), p.frames);
        const std::vector<kt::Bytes> frames = luma_frames(name, width, height, dir.path());
        ASSERT_EQ(static_cast<int>(frames.size()), p.frames);
        int first_typed = -1;
        for (int j = 0; j < p.frames; ++j) {
            SCOPED_TRACE("frame " + std::to_string(j));
            EXPECT_NEAR(times[static_cast<std::size_t>(j)], static_cast<double>(j) / c.rate, 0.001);
            const kt::Bytes& shown = frames[static_cast<std::size_t>(j)];
            EXPECT_GE(luma_psnr(shown, avi_frames[static_cast<std::size_t>(j / share)]), 35.0);
            if (first_typed < 0 && *std::max_element(shown.begin(), shown.end()) > 128)
                first_typed = j;
        }
        ASSERT_GE(first_typed, 0);
        EXPECT_NEAR(times[static_cast<std::size_t>(first_typed)], typed_at, 0.001);
        const long loud = first_loud_sample(name);
        ASSERT_GE(loud, 0);
        EXPECT_NEAR(static_cast<double>(loud) / TITLE_MOVIE.sample_rate, times[static_cast<std::size_t>(first_typed)], 0.025);

        if (c.level == 0)
            continue;
        EXPECT_EQ(stream_entry(name, "level"), std::to_string(c.level));
        const std::vector<std::string> boxes = box_types(name);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "trak"), 2);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "bad!"), 0);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "edts"), 0);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "elst"), 0);
    }
}

// A rate no format is made at, and any rate but the movie's own for the
// formats the renderer writes itself, are refused as an output that cannot
// be opened, before the output is touched.
TEST(FrameRate, RatesNotMadeAreRefused)
{
    kt::ScratchDir dir;
    prepare(dir);
    const struct {
        const char* format;
        const char* rate;
        bool made;
    } cases[] = {
        {"mp4", "24", false},  {"mp4", "0", false},    {"mp4", "-30", false}, {"mp4", "30fps", false},
        {"webm", "120", false}, {"webm", "", false},   {"avi", "30", false},  {"gif", "25", false},
        {"avi", "5", true},    {"gif", "5", true},     {"mp4", "5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " at [" + c.rate + "]");
        kt::write_file(dir / "movie.out", OLD_MOVIE);
        const kt::RunResult r = kt::run_renderer_in(
            dir.path(), {"-s", "64x48", "-u", "AB", "-f", c.format, "--frame-rate", c.rate, "-o", "movie.out"});
        EXPECT_EQ(r.exit_code, c.made ? 0 : 1);
        EXPECT_EQ(r.out, c.made ? "" : MSG_OPEN);
        EXPECT_EQ(kt::read_file(dir / "movie.out") == OLD_MOVIE, !c.made);
    }
}

// kavroenc converts the renderer's AVI at a rate too, telling its progress
// a record at a time; a rate it does not make it refuses as a format it
// does not make, writing nothing.
TEST(FrameRate, FromAviAtARate)
{
    kt::ScratchDir dir;
    prepare(dir);
    ASSERT_EQ(kt::run_renderer_in(dir.path(), {"-s", "64x48", "-u", "AB", "-o", "title.avi"}).exit_code, 0);
    const Probe avi = probe(dir / "title.avi");
    const std::string convert = quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " mp4 " + ENCODER_FRAME_RATE + " ";
    const std::string from = " < " + quoted(dir / "title.avi") + " > " + quoted(dir / "title.mp4") + " 2> " +
                             quoted(dir / "progress.txt");
    ASSERT_EQ(kt::run_shell(convert + "30" + from).exit_code, 0);
    EXPECT_EQ(probe(dir / "title.mp4").frames, avi.frames * 6);
    EXPECT_EQ(stream_entry(dir / "title.mp4", "r_frame_rate"), "30/1");
    const kt::Bytes progress = kt::read_file(dir / "progress.txt");
    std::string expected;
    for (int i = 1; i <= avi.frames; ++i)
        expected += std::to_string(i) + " " + std::to_string(avi.frames) + "\n";
    EXPECT_EQ(std::string(progress.begin(), progress.end()), expected);
    for (const char* rate : {"24", "120"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(kt::run_shell(convert + rate + from).exit_code, ENCODER_CANNOT_OPEN);
        EXPECT_EQ(fs::file_size(dir / "title.mp4"), 0u);
    }
    // The GIF, which kavroenc writes without an encoder, has the movie's own
    // rate only.
    const std::string gif = quoted(KAVROENC_PATH) + " " + ENCODER_FROM_AVI + " gif " + ENCODER_FRAME_RATE + " ";
    EXPECT_EQ(kt::run_shell(gif + "30" + from).exit_code, ENCODER_CANNOT_OPEN);
    EXPECT_EQ(fs::file_size(dir / "title.mp4"), 0u);
    EXPECT_EQ(kt::run_shell(gif + "5" + from).exit_code, 0);
}

// The lowest level whose frame size, sides and macroblocks a second hold
// the movie (H.264's table of levels); beyond every level the highest.
TEST(FrameRate, H264LevelForEachSizeAndRate)
{
    const struct {
        int width, height, rate, level_idc;
    } cases[] = {
        {176, 144, 15, 10},   {176, 144, 30, 11},   {177, 144, 30, 12},   {352, 288, 30, 13},  {640, 480, 5, 22},
        {640, 480, 30, 30},   {640, 480, 60, 31},   {1280, 720, 30, 31}, {1280, 720, 60, 32},
        {1920, 1080, 30, 40}, {1920, 1080, 60, 42}, {2048, 1088, 60, 42}, {2560, 1440, 60, 51},
        {3840, 2160, 30, 51}, {3840, 2160, 60, 52}, {4096, 2304, 60, 60}, {8192, 4352, 30, 60},
        {8192, 4352, 60, 61},
        // One macroblock high: the side, not the area, sets the level.
        {8192, 16, 5, 51},
        // Beyond every level's frame size.
        {8208, 4352, 5, 62},  {16384, 16384, 60, 62},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h264_level_for(c.width, c.height, c.rate).level_idc, c.level_idc)
            << c.width << "x" << c.height << " at " << c.rate;
    }
}

// A frame beyond every level is still made, stated at the highest level.
TEST(FrameRate, BeyondEveryLevelMadeAtTheHighest)
{
    kt::ScratchDir dir;
    // The palette, then one black record.
    kt::Bytes records = kt::cat({kt::u32(0x000000), kt::u32(0xFFFFFF), kt::Bytes{FRAME_BLACK}});
    records.resize(records.size() + TITLE_MOVIE.frame_audio_bytes());
    kt::write_file(dir / "records", records);
    const kt::RunResult r = kt::run_shell(quoted(KAVROENC_PATH) + " mp4 16384 2192 1 < " + quoted(dir / "records") + " > " +
                                          quoted(dir / "big.mp4") + " 3> /dev/null");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(stream_entry(dir / "big.mp4", "width,height,level"), "16384,2192,62");
}

}  // namespace
