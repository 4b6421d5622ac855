#include "clip_decode.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct SoxrDeleter {
    void operator()(soxr* r) const { soxr_delete(r); }
};

std::int16_t to_sample(float v)
{
    if (std::isnan(v))
        return 0;  // a float file may hold anything
    // libsndfile scales 16-bit input by 1/32768, so this brings it back exactly.
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Fills out with mono samples at the clip rate until it is full or the file
// ends; returns how many were made.
std::size_t decode(SNDFILE* file, const SF_INFO& info, std::vector<float>& out)
{
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    const std::size_t block = std::max<std::size_t>(1, 65536 / channels);  // frames read at a time
    std::vector<float> frames(block * channels);
    std::vector<float> mono(block);

    std::unique_ptr<soxr, SoxrDeleter> resampler;
    if (info.samplerate != CLIP_RATE) {
        soxr_error_t error = nullptr;
        // Defaults: 32-bit float in and out, high quality (20 bits), one thread.
        resampler.reset(soxr_create(info.samplerate, CLIP_RATE, 1, &error, nullptr, nullptr, nullptr));
        if (error != nullptr)
            return 0;
    }

    // Enough of the file for out, and a second more for the filter's delay:
    // whatever the file holds, no more is read.
    const std::size_t rate = static_cast<std::size_t>(info.samplerate);
    const std::size_t needed = out.size() * rate / CLIP_RATE + rate;
    std::size_t read = 0;
    std::size_t made = 0;
    bool ended = false;
    while (made < out.size() && !ended) {
        const std::size_t want = std::min(block, needed - read);
        const sf_count_t got = want > 0 ? sf_readf_float(file, frames.data(), static_cast<sf_count_t>(want)) : 0;
        read += got > 0 ? static_cast<std::size_t>(got) : 0;
        const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
        ended = n == 0;
        for (std::size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += frames[i * channels + c];
            mono[i] = sum / static_cast<float>(channels);
        }
        if (resampler == nullptr) {
            const std::size_t take = std::min(n, out.size() - made);
            std::copy(mono.begin(), mono.begin() + static_cast<long>(take), out.begin() + static_cast<long>(made));
            made += take;
            continue;
        }
        // At the file's end a null input drains what the filter still holds.
        std::size_t used = 0;
        do {
            std::size_t in_done = 0, out_done = 0;
            if (soxr_process(resampler.get(), ended ? nullptr : mono.data() + used, n - used, &in_done,
                             out.data() + made, out.size() - made, &out_done) != nullptr)
                return made;
            used += in_done;
            made += out_done;
            if (out_done == 0 && (ended || in_done == 0))
                break;
        } while (made < out.size() && (ended || used < n));
    }
    return made;
}

}  // namespace

namespace {

SoundClip decode_open(SNDFILE* opened, const SF_INFO& info, std::size_t byte_count)
{
    const std::unique_ptr<SNDFILE, SndfileCloser> file(opened);
    // Over the limit by a single sample is over it.
    if (file == nullptr || info.channels < 1 || info.channels > MAX_CLIP_CHANNELS || info.samplerate < MIN_CLIP_RATE ||
        info.samplerate > MAX_CLIP_RATE || info.frames < 0 || info.frames > MAX_CLIP_SECONDS * info.samplerate)
        return nullptr;
    SoundClip clip = new_block(byte_count);
    if (clip == nullptr)
        return nullptr;
    std::vector<float> samples(byte_count / 2);
    const std::size_t made = decode(file.get(), info, samples);
    for (std::size_t i = 0; i < made; ++i) {
        const auto s = static_cast<std::uint16_t>(to_sample(samples[i]));
        clip[2 * i] = static_cast<std::uint8_t>(s);
        clip[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    return clip;
}

}  // namespace

SoundClip decode_clip(const char* path, std::size_t byte_count)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    return decode_open(file, info, byte_count);
}

SoundClip decode_clip(int fd, std::size_t byte_count)
{
    SF_INFO info{};
    if (lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    return decode_open(file, info, byte_count);
}
