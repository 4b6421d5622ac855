#include <fcntl.h>
#include <unistd.h>

#include "run.h"

namespace {

// A descriptor 0, 1 or 2 closed by the caller would be the next file opened:
// a library's warning to standard error would then land in the movie.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // Those below are open, so the lowest free descriptor is this one.
        if (fcntl(fd, F_GETFD) == -1)
            (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_descriptors();
    return run_renderer(argc, argv);
}
