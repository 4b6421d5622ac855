// Makes the two sound clips, 16-bit signed mono PCM at the movie's rate in
// 44-byte-header WAVE files:
//   make_clips data/kavro5.wav data/kavro6.wav
// kavro5.wav: 0.2 s, a crisp key click under each typed character.
// kavro6.wav: 4 s, a soft bell chime that decays to silence under the whole title.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "movie_format.h"

namespace {

constexpr int RATE = static_cast<int>(TITLE_MOVIE.sample_rate);
static_assert(TITLE_MOVIE.sample_bytes == 2, "the clips are written 16 bits a sample");
constexpr double PI = 3.14159265358979323846;

void put16(std::vector<std::uint8_t>& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_text(std::vector<std::uint8_t>& b, const char* s)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(s[i]));
}

bool write_wave(const char* path, const std::vector<double>& samples)
{
    std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> b;
    put_text(b, "RIFF");
    put32(b, 36 + data);
    put_text(b, "WAVE");
    put_text(b, "fmt ");
    put32(b, 16);      // chunk size
    put16(b, 1);       // PCM
    put16(b, 1);       // channels
    put32(b, RATE);    // samples per second
    put32(b, RATE * 2);  // bytes per second
    put16(b, 2);       // block align
    put16(b, 16);      // bits per sample
    put_text(b, "data");
    put32(b, data);
    for (double s : samples) {
        long v = std::lround(s * 32767.0);
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        put16(b, static_cast<unsigned>(v) & 0xFFFF);
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Deterministic noise, so the committed files can be made again byte for byte.
double noise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
}

std::vector<double> key_click()
{
    std::vector<double> s(RATE / 5);  // one frame
    std::uint32_t state = 5;
    double previous = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / RATE;
        // A high-passed noise snap, then the low knock of the key hitting bottom.
        double n = noise(state);
        double snap = (n - previous) * 0.5 * std::exp(-t / 0.004);
        previous = n;
        double knock = std::sin(2 * PI * 1800 * t) * std::exp(-t / 0.012) * 0.45 +
                       std::sin(2 * PI * 420 * t) * std::exp(-t / 0.02) * 0.25;
        s[i] = 0.8 * (snap + knock);
    }
    return s;
}

std::vector<double> chime()
{
    std::vector<double> s(RATE * 4);  // twenty frames
    // A bell's partials over A5, each dying away at its own pace.
    const double base = 880.0;
    const struct { double ratio, level, decay; } partials[] = {
        {0.5, 0.30, 1.40}, {1.0, 0.45, 1.10}, {2.0, 0.18, 0.60}, {2.76, 0.12, 0.45}, {4.07, 0.07, 0.30},
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / RATE;
        double v = 0;
        for (const auto& p : partials)
            v += p.level * std::sin(2 * PI * base * p.ratio * t) * std::exp(-t / p.decay);
        double attack = t < 0.004 ? t / 0.004 : 1.0;
        double tail = t > 3.5 ? (4.0 - t) / 0.5 : 1.0;  // reach true silence at the end
        s[i] = 0.85 * v * attack * tail;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_clips SHORT.wav LONG.wav\n");
        return 2;
    }
    if (!write_wave(argv[1], key_click()) || !write_wave(argv[2], chime())) {
        std::perror("make_clips");
        return 1;
    }
    return 0;
}
