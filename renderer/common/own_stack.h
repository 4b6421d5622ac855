// A program's work on a thread whose stack has a size of the program's
// choosing. The user's stack limit (ulimit -s) sizes the first thread's stack
// and, by default, every later thread's: at a few KiB, drawing a glyph or a
// codec's thread would overflow it and crash. Every thread started later
// (ours, the codecs') gets the same size.
#pragma once

#include <pthread.h>

#include <cstddef>

// The size every program is tested with: Debian's default stack limit.
inline constexpr std::size_t WORK_STACK_BYTES = 8u << 20;

// work() on such a thread, its result returned; on the calling thread when
// no such thread can be made (memory short: work() then says so itself).
template <typename Work>
int run_on_own_stack(Work work)
{
    struct Job {
        Work& work;
        int result;
    } job{work, 0};
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        started = pthread_attr_setstacksize(&attr, WORK_STACK_BYTES) == 0 && pthread_setattr_default_np(&attr) == 0 &&
                  pthread_create(&thread, &attr, [](void* p) -> void* {
                      Job& j = *static_cast<Job*>(p);
                      j.result = j.work();
                      return nullptr;
                  }, &job) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started)
        return work();
    pthread_join(thread, nullptr);
    return job.result;
}
