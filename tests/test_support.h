// Helpers shared by the tests: scratch folders, running the renderer, files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kt {

// A fresh folder under the system temp folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // The renderer's working set: the font and every clip.
    void provide_font() const;
    void provide_clips() const;
    void provide_inputs() const
    {
        provide_font();
        provide_clips();
    }

private:
    std::string m_path;
};

struct RunResult {
    int exit_code = -1;
    std::string out;  // standard output
};

// Runs the renderer in dir with the argument bytes given, no shell between.
RunResult run_renderer_in(const std::string& dir, const std::vector<std::string>& args);

// Starts argv (the program's path first) in dir without waiting for it, its
// standard output (and with quiet_errors its standard error) thrown away, every
// signal at its default action whatever the test runner's but those in
// `ignored`, which it starts with ignored (as under nohup). -1 when it could
// not be started.
pid_t start_program_in(const std::string& dir, const std::vector<std::string>& argv,
                       const std::vector<int>& ignored = {}, bool quiet_errors = false);

// The status of a started program once it has ended.
int wait_for(pid_t pid);

// Runs argv (the program's path first) in dir, with NAME=VALUE settings added
// to the environment.
RunResult run_program_in(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);
void copy_file(const std::string& from, const std::string& to);
bool file_exists(const std::string& path);
std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at);
std::string text_at(const std::vector<unsigned char>& b, std::size_t at, std::size_t n = 4);

// Building RIFF files byte by byte in tests.
using Bytes = std::vector<unsigned char>;
Bytes text(const std::string& s);
Bytes u32(std::uint32_t v);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes chunk(const std::string& id, const Bytes& data);  // id, size, data
Bytes riff(const std::string& form, const Bytes& chunks);  // "RIFF", size, form, chunks

// Runs a shell command line, giving its standard output and exit code.
RunResult run_shell(const std::string& command);

// The standard output of a shell command line that must succeed (a test
// failure, naming the command, when it does not).
std::string shell_out(const std::string& command);

// The renderer run whole: its messages, the working folders it is given,
// and what a run leaves on disk. The messages are spelled out rather than
// taken from contract.h, so that a changed byte there fails the tests.
inline const char FONT[] = "Error:FontFile or Fontlibrary not found\n";
inline const char TITLE[] = "Error:Mojisu is not correct\n";
inline const char SIZE[] = "Error:frame size is not correct\n";
inline const char WAVE[] = "Error:wave file cannot open\n";
inline const char OPEN[] = "Error:output file cannot open\n";
inline const char WRITE[] = "Error:output file cannot write\n";
inline const char MEMORY[] = "Error:out of memory\n";

inline const Bytes OLD_MOVIE = {'o', 'l', 'd', ' ', 'm', 'o', 'v', 'i', 'e'};

// What prepare() puts in a working folder.
enum Folder : unsigned {
    WITH_FONT = 1,
    WITH_SHORT_CLIP = 2,  // each clip of the table has its flag
    WITH_LONG_CLIP = 4,
    GARBAGE_FONT = 8,   // "msmincho.ttc" that is no font
    BROKEN_SHORT = 16,  // "kavro5.wav" without a data chunk
    TINY_LONG = 32,     // "kavro6.wav" with 100 data bytes
    NOWHERE_ELSE = 64,  // no installed clips and no system fonts either
    LONG_IS_FOLDER = 128,  // "kavro6.wav" is a folder
    SHORT_DANGLING = 256,  // "kavro5.wav" is a link to nothing
    WITH_CLIPS = WITH_SHORT_CLIP | WITH_LONG_CLIP,  // every clip of the table
    ALL = WITH_FONT | WITH_CLIPS,
};

void prepare(const ScratchDir& dir, unsigned folder);

// A copy of the renderer installed under prefix, as PREFIX/bin/kavroavi2, with
// the clips in PREFIX/share/kavro/ when asked; returns the program's path.
std::string install_renderer(const ScratchDir& prefix, bool with_clips);

// An environment setting for a fontconfig that knows no fonts at all.
std::string no_system_fonts(const ScratchDir& prefix);

std::string repeat(const std::string& s, int n);

// kt::read_file goes a byte at a time: slow for movies of megabytes in a
// sanitizer build.
Bytes read_whole(const std::string& path);

// An earlier movie of the output's name, made by the renderer.
Bytes make_earlier_movie(const ScratchDir& dir, const std::string& name = "movie.avi");

// Files a run left beside the output: temporary files are the hidden ones.
std::vector<std::string> hidden_files(const std::string& dir);

std::string quoted(const std::string& s);

// A renderer started without waiting for it, its output thrown away, with the
// signals the tests send at their default action whatever the test runner's,
// but those in `ignored`, which it starts with ignored (as under nohup).
pid_t start_renderer_in(const std::string& dir, const std::vector<std::string>& args, const std::vector<int>& ignored = {});

// Leaves an ended child to be waited for.
bool still_running(pid_t pid);

// What /proc says of a process while it lasts. Any process may end between
// two looks, so none of these fails when it has: it is simply not there.
struct ProcessState {
    std::string name;  // the program's, as /proc shows it (15 bytes at most)
    char state = 0;    // 'R', 'S', 'T', 'Z'...
    pid_t parent = 0;
};
bool process_state(pid_t pid, ProcessState& state);

// Processes named `name` that have not ended (zombies are left out), children
// of `parent` only unless it is 0.
std::vector<pid_t> live_processes_named(const std::string& name, pid_t parent = 0);

// Whether pid ends (gone, or a zombie left for its reaper) within a minute.
bool ends_soon(pid_t pid);

// Starts runs with `start` until one is caught writing more than `bytes` into
// a file of `folder` that has no name of its own yet (unnamed, or hidden beside
// the output), and stops it there with SIGSTOP: mid-write. A run that ended
// first, as on a busy machine, is waited for, `again` puts back what it
// changed, and another is started. -1 when none was caught.
pid_t stop_mid_write(const std::string& folder, const std::function<pid_t()>& start, std::uintmax_t bytes = 1000000,
                     const std::function<void()>& again = {});

// Stops a started child with SIGSTOP; false when it had ended first, and
// then it has been waited for and `status` holds how it ended.
bool stop_child(pid_t pid, int& status);

// What a run leaves in dir, for the checks after it: the bytes of a file (by
// checksum in messages), its kind, mode and owner.
struct FileState {
    bool exists = false;
    mode_t mode = 0;  // type and permissions, links not followed
    uid_t owner = 0;
    Bytes bytes;

    bool operator==(const FileState& o) const
    {
        return exists == o.exists && mode == o.mode && owner == o.owner && bytes == o.bytes;
    }
};

FileState state_of(const std::string& path);
void PrintTo(const FileState& s, std::ostream* os);

Bytes u16(std::uint16_t v);

}  // namespace kt
