// OpenAL for audio tests: a loopback device whose mix a test renders and
// reads back faster than real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/openal.hpp"
#include "support/audio_signal.hpp"

namespace testing_support {

// What OpenAL Soft may still mix of a source after it was stopped or paused
// or played out its buffer: newer versions finish the update they are in
// (1024 frames, holding the last sample at an end) and then fade out over
// 64 more against a click; older ones fall silent at once. A check for
// silence after a stop starts this far after it.
constexpr std::size_t stopTailFrames = 1024 + 64;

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
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     mixRate,
                                     0};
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

    // The frames of the mix that follow what a source stopped just now may
    // still play.
    std::vector<float> renderAfterStop(std::size_t frames) {
        render(stopTailFrames);
        return render(frames);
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

// One channel of a sound of `frames` frames played whole, then ended: its
// level stays above `level` in every window up to its end, and the signal is
// silent from the tail after it on.
inline testing::AssertionResult playsWholeThenEnds(std::span<const float> signal, std::size_t frames,
                                                   std::size_t window, double level) {
    const std::size_t quiet = firstQuietWindow(signal, window, level);
    if (quiet < frames) {
        return testing::AssertionFailure()
               << "quiet from frame " << quiet << ", before the sound's end at frame " << frames;
    }
    const std::size_t silentFrom = frames + stopTailFrames;
    if (signal.size() <= silentFrom) {
        return testing::AssertionFailure()
               << "a signal of " << signal.size() << " frames ends before its silence at " << silentFrom;
    }
    const float after = peak(signal.subspan(silentFrom));
    if (after != 0.0f) {
        return testing::AssertionFailure() << "a peak of " << after << " after frame " << silentFrom;
    }
    return testing::AssertionSuccess();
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
