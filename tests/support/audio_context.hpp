// OpenAL for audio tests: a loopback device whose mix a test renders and
// reads back faster than real time, the fixtures, and measures of a signal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/openal.hpp"

namespace testing_support {

constexpr int mixRate = 44100;

inline platform::Bytes audioFixture(const char* name) {
    return platform::readFile(std::filesystem::path(OM_TEST_FIXTURES) / "audio" / name);
}

// A loopback device mixing 44100 Hz stereo floats, with its context current
// while the object lives.
class LoopbackAudio {
public:
    LoopbackAudio() {
        if (platform::loadOpenAl() != platform::LoadResult::loaded) {
            throw std::runtime_error("OpenAL did not load");
        }
        loopback_ = platform::alLoopback();
        if (loopback_ == nullptr) throw std::runtime_error("OpenAL has no ALC_SOFT_loopback");
        const platform::OpenAlApi& al = platform::al();
        device_ = loopback_->alcLoopbackOpenDeviceSOFT(nullptr);
        if (device_ == nullptr) throw std::runtime_error("no loopback device");
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT, ALC_FREQUENCY, mixRate, 0};
        context_ = al.alcCreateContext(device_, attributes);
        if (context_ == nullptr || al.alcMakeContextCurrent(context_) == ALC_FALSE) {
            throw std::runtime_error("no loopback context");
        }
    }
    ~LoopbackAudio() {
        const platform::OpenAlApi& al = platform::al();
        al.alcMakeContextCurrent(nullptr);
        if (context_ != nullptr) al.alcDestroyContext(context_);
        al.alcCloseDevice(device_);
    }
    LoopbackAudio(const LoopbackAudio&) = delete;
    LoopbackAudio& operator=(const LoopbackAudio&) = delete;

    // The next frames of the mix, left and right interleaved.
    std::vector<float> render(std::size_t frames) {
        std::vector<float> mix(frames * 2);
        loopback_->alcRenderSamplesSOFT(device_, mix.data(), static_cast<ALCsizei>(frames));
        return mix;
    }

private:
    const platform::OpenAlLoopbackApi* loopback_ = nullptr;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};

// Waits up to two seconds for the condition; false when it never held.
inline bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline ALint sourceInt(ALuint source, ALenum parameter) {
    ALint value = 0;
    platform::al().alGetSourcei(source, parameter, &value);
    return value;
}

inline float sourceFloat(ALuint source, ALenum parameter) {
    float value = 0;
    platform::al().alGetSourcef(source, parameter, &value);
    return value;
}

// Renders the mix of a streaming source in small steps; before each step
// it waits until the worker has queued again every buffer that played, so
// the mix never runs ahead of a worker that keeps up.
inline std::vector<float> renderStreaming(LoopbackAudio& audio, ALuint source, std::size_t frames) {
    constexpr std::size_t step = 2048;
    std::vector<float> mix;
    while (mix.size() < frames * 2) {
        EXPECT_TRUE(waitFor([&] { return sourceInt(source, AL_BUFFERS_PROCESSED) == 0; }))
            << "the worker did not refill its buffers";
        const std::vector<float> part = audio.render(std::min(step, frames - mix.size() / 2));
        mix.insert(mix.end(), part.begin(), part.end());
    }
    return mix;
}

// One channel of an interleaved signal.
inline std::vector<float> channelOf(std::span<const float> interleaved, int channels, int channel) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels)) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// The amplitude of the sine at the frequency within the signal (Goertzel).
inline double toneAmplitude(std::span<const float> signal, double frequency, int rate = mixRate) {
    if (signal.empty()) return 0;
    const double omega = 2 * std::numbers::pi * frequency / rate;
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : signal) {
        const double current = sample + 2 * std::cos(omega) * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double real = previous - beforePrevious * std::cos(omega);
    const double imaginary = beforePrevious * std::sin(omega);
    return 2 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(signal.size());
}

inline double rms(std::span<const float> signal) {
    if (signal.empty()) return 0;
    double sum = 0;
    for (const float sample : signal) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

inline float peak(std::span<const float> signal) {
    float largest = 0;
    for (const float sample : signal) largest = std::max(largest, std::abs(sample));
    return largest;
}

// The signal's frequency from its rising zero crossings.
inline double crossingFrequency(std::span<const float> signal, int rate = mixRate) {
    int crossings = 0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) ++crossings;
    }
    return crossings * static_cast<double>(rate) / static_cast<double>(signal.size());
}

// The first window of `window` samples, from `from` on, whose level falls
// below `level`; signal.size() when there is none.
inline std::size_t firstQuietWindow(std::span<const float> signal, std::size_t window, double level,
                                    std::size_t from = 0) {
    for (std::size_t start = from; start + window <= signal.size(); start += window) {
        if (rms(signal.subspan(start, window)) < level) return start;
    }
    return signal.size();
}

}  // namespace testing_support
