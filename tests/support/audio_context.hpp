// OpenAL for audio tests: a loopback device whose mix a test renders and
// reads back faster than real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/openal.hpp"
#include "support/audio_signal.hpp"

namespace testing_support {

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

}  // namespace testing_support
