// A short sound effect: the whole stream decoded into one OpenAL buffer,
// played on a source of its own, so playing it again while it plays
// restarts it. Without an audio device the samples are still decoded and
// every operation does nothing. Main thread only.
// Depends on the audio stream, the mixer's channel volumes and OpenAL.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "engine/audio/device.hpp"
#include "engine/audio/stream.hpp"
#include "omath/linalg.hpp"

namespace engine {

class Sound {
  public:
    // Ten minutes of 48 kHz stereo (230 MB of samples): longer is music,
    // which streams, or a file that only says it is a sound.
    static constexpr std::size_t maximumSamples = std::size_t{10} * 60 * 48000 * 2;

    // Decodes the rest of the stream, refusing one that holds more than
    // maximumSamples. The gain starts at the channel's volume.
    Sound(AudioStream stream, std::string channel);

    // The gain is the volume itself, not scaled by the channel's volume.
    void play(float volume, float pitch, const omath::vec3& position);
    void stop();
    void setPitch(float pitch);
    void setLooping(bool on);
    // The gain becomes the channel's volume times this volume.
    void setVolume(float volume);
    // Stores the channel; the gain is kept until the next setVolume.
    void setChannel(std::string name);

    const std::string& channel() const noexcept { return channel_; }
    std::string_view formatName() const noexcept { return formatName_; }
    int channels() const noexcept { return channels_; }
    std::span<const float> samples() const noexcept { return samples_; }
    // The OpenAL names, 0 without an audio device.
    ALuint alSource() const noexcept { return source_.get(); }
    ALuint alBuffer() const noexcept { return buffer_.get(); }

  private:
    Samples samples_;
    std::string_view formatName_;
    int channels_;
    // Declared before the source so that the source, which holds the
    // buffer, is deleted first.
    AlBuffer buffer_;
    AlSource source_;
    std::string channel_;
};

}  // namespace engine
