// Runs a program where open(O_TMPFILE) fails with EOPNOTSUPP, as on vfat,
// exfat, NFS, CIFS and most FUSE filesystems, so that the named temporary
// file is what it writes into. A seccomp filter, not LD_PRELOAD: the
// renderer is linked statically.
//   no_unnamed_files PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

// The low half of a system call's argument.
constexpr unsigned arg_low(int n) { return offsetof(seccomp_data, args) + 8 * n; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: no_unnamed_files PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // O_TMPFILE's own bit; O_DIRECTORY alone is an ordinary open.
    constexpr unsigned TMPFILE_BIT = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(2)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TMPFILE_BIT, 5, 6),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(1)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TMPFILE_BIT, 1, 2),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),  // not reached
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("no_unnamed_files: seccomp");
        return 2;
    }
    execv(argv[1], argv + 1);
    std::perror("no_unnamed_files: exec");
    return 2;
}
