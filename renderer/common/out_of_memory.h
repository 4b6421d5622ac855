// Whether memory ran short anywhere in the run. Many places fail softly when
// an allocation fails (a frame left empty, a glyph not drawn); the run asks
// here before it calls its movie whole, and says what ran out.
#pragma once

#include <atomic>

inline std::atomic<bool>& out_of_memory_flag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

inline void note_out_of_memory() { out_of_memory_flag().store(true, std::memory_order_relaxed); }
inline bool ran_out_of_memory() { return out_of_memory_flag().load(std::memory_order_relaxed); }
