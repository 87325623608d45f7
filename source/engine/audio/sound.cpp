/*
 * Decodes a whole stream at construction, hands the samples to one OpenAL buffer and attaches that
 * to one source, which the other methods then adjust. Without a device the source stays empty, and
 * that is what those methods test.
 */
#include "engine/audio/sound.hpp"

#include <climits>
#include <cstdint>

#include "engine/audio/mixer.hpp"
#include "engine/core/error.hpp"
#include "platform/format.hpp"

namespace engine {

namespace {

constexpr std::size_t maximumSamples = Sound::maximumSamples;

// A length the stream can tell is checked before anything is decoded; an
// estimated or unknown one stops decoding at the budget.
Samples decodeWhole(AudioStream& stream) {
    const std::int64_t announced = stream.announcedSamples();
    if (stream.length() == platform::AudioLength::exact &&
        static_cast<std::uint64_t>(announced) > maximumSamples) {
        // Samples per second over all channels: at 44.1 kHz stereo that is 88200, so the
        // 57,600,000 allowed samples last about 653 seconds.
        const double rate = static_cast<double>(stream.sampleRate()) * stream.channels();
        throw EngineError(platform::format(
            "the %s sound lasts %s seconds, more than the %s seconds a sound effect may last",
            stream.formatName(), static_cast<double>(announced) / rate,
            static_cast<double>(maximumSamples) / rate));
    }
    return stream.readAll(maximumSamples);
}

}  // namespace

// The stream is needed during construction only; its format and rate are read below, after
// decoding, and it is not kept.
Sound::Sound(AudioStream stream, std::string channel)
    : samples_(decodeWhole(stream)),
      formatName_(stream.formatName()),
      channels_(stream.channels()),
      channel_(std::move(channel)) {
    // OpenAL takes the size in bytes as an int. The present maximum needs 230,400,000 bytes and
    // fits; the check guards the cast below if that maximum grows.
    if (samples_.size() > INT_MAX / sizeof(float)) {
        throw EngineError(
            platform::format("A sound of %s samples does not fit one OpenAL buffer.", samples_.size()));
    }
    if (!audioAvailable()) return;
    const platform::OpenAlApi& al = platform::al();
    buffer_ = AlBuffer::generate();
    al.alBufferData(buffer_.get(), stream.alFormat(), samples_.data(),
                    static_cast<ALsizei>(samples_.size() * sizeof(float)), stream.sampleRate());
    source_ = AlSource::generate();
    al.alSourcei(source_.get(), AL_BUFFER, static_cast<ALint>(buffer_.get()));
    al.alSourcef(source_.get(), AL_PITCH, 1.0f);
    al.alSourcef(source_.get(), AL_GAIN, channelVolume(channel_));
}

void Sound::play(float volume, float pitch, const omath::vec3& position) {
    if (!source_) return;
    const platform::OpenAlApi& al = platform::al();
    // OpenAL places mono buffers in space; a stereo buffer plays without regard to the position.
    al.alSource3f(source_.get(), AL_POSITION, position.x(), position.y(), position.z());
    al.alSourcef(source_.get(), AL_PITCH, pitch);
    // Replaces the gain left by the constructor or setVolume. With the channel at 0.5, play with
    // volume 1 gives gain 1, while setVolume(1) gives 0.5.
    al.alSourcef(source_.get(), AL_GAIN, volume);
    al.alSourcePlay(source_.get());
}

void Sound::stop() {
    if (source_) platform::al().alSourceStop(source_.get());
}

// Lasts until the next play, which sets a pitch of its own.
void Sound::setPitch(float pitch) {
    if (source_) platform::al().alSourcef(source_.get(), AL_PITCH, pitch);
}

void Sound::setLooping(bool on) {
    // The flag stays on the source across play and stop, so a looping sound repeats until it is
    // stopped or the flag is cleared.
    if (source_) platform::al().alSourcei(source_.get(), AL_LOOPING, on ? AL_TRUE : AL_FALSE);
}

void Sound::setVolume(float volume) {
    if (source_) platform::al().alSourcef(source_.get(), AL_GAIN, channelVolume(channel_) * volume);
}

void Sound::setChannel(std::string name) { channel_ = std::move(name); }

}  // namespace engine
