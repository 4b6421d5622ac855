// Helpers shared by the tests: scratch folders, running the renderer, files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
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
    // The renderer's working set: the font and both clips.
    void provide_font() const;
    void provide_clips() const;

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

}  // namespace kt
