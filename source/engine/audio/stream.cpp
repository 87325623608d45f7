/*
 * Wraps a decoder that counts in frames and gives its callers sample counts, converting by the
 * number of channels. Streaming uses readSamples(), which moves the position, while readAll()
 * takes what is left in one go. The encoded bytes stay in memory with the stream, so rewind() can
 * open a fresh decoder on them.
 */
#include "engine/audio/stream.hpp"

#include <AL/alext.h>

#include <algorithm>

#include "engine/core/error.hpp"
#include "platform/format.hpp"

namespace engine {

namespace {

constexpr std::size_t readAllFrames = 2048;
// A reservation follows the announced length up to ten minutes of stereo;
// a longer or wrong announcement only costs reallocations.
constexpr std::int64_t largestReservation = 10 * 60 * 48000 * 2;
constexpr int maximumChannels = 2;

}  // namespace

// bytes_ is declared before decoder_, so the decoder opens on the stored bytes and not on the
// moved-from parameter.
AudioStream::AudioStream(platform::Bytes bytes) : bytes_(std::move(bytes)), decoder_(bytes_) {
    if (decoder_.channels() > maximumChannels) {
        throw EngineError(platform::format(
            "Cannot play a %s stream of %s channels: only mono and stereo are supported.",
            formatName(), decoder_.channels()));
    }
}

std::vector<float> AudioStream::readAll() {
    const auto channelCount = static_cast<std::size_t>(channels());
    std::vector<float> samples;
    // A stereo hint of 1000 frames at position 400 leaves 1600 samples; a negative result reserves
    // nothing.
    const std::int64_t announced = decoder_.frameCountHint() * channels() - position_;
    samples.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(announced, 0, largestReservation)));
    std::vector<float> buffer(readAllFrames * channelCount);
    while (const std::size_t frames = decoder_.read(buffer.data(), readAllFrames)) {
        samples.insert(samples.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(frames * channelCount));
    }
    return samples;
}

std::int64_t AudioStream::readSamples(std::span<float> buffer) {
    const auto channelCount = static_cast<std::size_t>(channels());
    // The division drops a partial frame: 5 floats in stereo take 2 frames, which are 4 samples.
    const std::size_t frames = decoder_.read(buffer.data(), buffer.size() / channelCount);
    const auto samples = static_cast<std::int64_t>(frames * channelCount);
    position_ += samples;
    return samples;
}

bool AudioStream::canSeek() const noexcept {
    switch (format()) {
        case platform::AudioFormat::ogg:
        case platform::AudioFormat::mod:
        case platform::AudioFormat::xm:
        case platform::AudioFormat::unknown: return false;
        // A format without a case above counts as seekable.
        default: return true;
    }
}

bool AudioStream::seek(std::int64_t sample) {
    if (!canSeek() || sample < 0) return false;
    if (!decoder_.seek(sample / channels())) return false;
    position_ = sample;
    return true;
}

void AudioStream::rewind() {
    // A refused seek falls through to the new decoder.
    if (canSeek() && seek(0)) return;
    decoder_ = platform::AudioDecoder(bytes_);
    position_ = 0;
}

ALenum AudioStream::alFormat() const noexcept {
    return channels() == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
}

std::string_view AudioStream::formatName() const noexcept {
    return platform::audioFormatName(format());
}

}  // namespace engine
