#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace kt {

ScratchDir::ScratchDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchDir::provide_font() const { copy_file(KAVRO_TEST_FONT, *this / "msmincho.ttc"); }

void ScratchDir::provide_clips() const
{
    copy_file(std::string(KAVRO_DATA_DIR) + "/kavro5.wav", *this / "kavro5.wav");
    copy_file(std::string(KAVRO_DATA_DIR) + "/kavro6.wav", *this / "kavro6.wav");
}

namespace {

RunResult spawn_and_read(const std::string& dir, const std::vector<std::string>& argv_strings,
                         const std::vector<std::string>& env_strings = {})
{
    RunResult result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (const auto& s : argv_strings)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    // Ours first: the first of two equal names wins.
    std::vector<char*> env;
    for (const auto& s : env_strings)
        env.push_back(const_cast<char*>(s.c_str()));
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

RunResult run_renderer_in(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{KAVROAVI2_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_and_read(dir, argv);
}

RunResult run_program_in(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env)
{
    return spawn_and_read(dir, argv, env);
}

RunResult run_shell(const std::string& command)
{
    return spawn_and_read("", {"/bin/sh", "-c", command});
}

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void copy_file(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at)
{
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

std::string text_at(const std::vector<unsigned char>& b, std::size_t at, std::size_t n)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes u32(std::uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes riff(const std::string& form, const Bytes& chunks)
{
    return cat({text("RIFF"), u32(static_cast<std::uint32_t>(chunks.size() + 4)), text(form), chunks});
}

Bytes chunk(const std::string& id, const Bytes& data)
{
    return cat({text(id), u32(static_cast<std::uint32_t>(data.size())), data});
}

pid_t start_program_in(const std::string& dir, const std::vector<std::string>& args, const std::vector<int>& ignored,
                       bool quiet_errors)
{
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet_errors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigfillset(&defaults);
    for (int sig : ignored)
        sigdelset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // An ignored signal stays ignored across exec.
    std::vector<struct sigaction> kept(ignored.size());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < ignored.size(); ++i)
        sigaction(ignored[i], &ignore, &kept[i]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
        pid = -1;
    for (std::size_t i = 0; i < ignored.size(); ++i)
        sigaction(ignored[i], &kept[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace kt
