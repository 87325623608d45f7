/*
 * Wraps a decoder opened on bytes the stream itself owns and converts between the decoder's frames
 * and the samples used by callers. readSamples, seek and rewind keep the position in step with the
 * decoder, while readAll runs the decoder to the end without moving the position, so a rewind must
 * come before further reading.
 */
#include "engine/audio/stream.hpp"

#include <AL/alext.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/core/error.hpp"
#include "platform/format.hpp"

namespace engine {

namespace {

constexpr std::size_t readAllFrames = 2048;
// A reservation follows the announced length up to ten minutes of stereo;
// a longer or wrong announcement only costs reallocations.
constexpr std::size_t largestReservation = std::size_t{10} * 60 * 48000 * 2;
constexpr int maximumChannels = 2;

}  // namespace

// The decoder is opened on the member, not on the moved-from parameter, so the bytes must stay
// declared before it.
AudioStream::AudioStream(platform::Bytes bytes) : bytes_(std::move(bytes)), decoder_(bytes_) {
    if (decoder_.channels() > maximumChannels) {
        throw EngineError(
            platform::format("Cannot play a %s stream of %s channels: only mono and stereo are supported.",
                             formatName(), decoder_.channels()));
    }
}

std::int64_t AudioStream::announcedSamples() const noexcept {
    const std::int64_t frames = decoder_.frameCountHint();
    const int channelCount = channels();
    // Dividing the maximum tests for overflow without causing it; a count too large to multiply
    // becomes the largest value instead of wrapping negative.
    if (frames > std::numeric_limits<std::int64_t>::max() / channelCount) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return frames * channelCount;
}

Samples AudioStream::readAll(std::size_t limit) {
    const auto channelCount = static_cast<std::size_t>(channels());
    Samples samples;
    // With 100 samples announced and the position at 30, 70 are left. An unknown length counts as
    // 0, and the maximum with 0 keeps a position past it from becoming a huge unsigned number.
    const auto rest = static_cast<std::uint64_t>(std::max<std::int64_t>(announcedSamples() - position_, 0));
    samples.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>({rest, std::uint64_t{largestReservation}, std::uint64_t{limit}})));
    // Decoding goes into the reserved storage a chunk at a time; only past
    // the announced end (an estimate, or no announcement) does it spill into
    // a chunk of its own and let the storage grow.
    std::vector<float> spill;
    for (;;) {
        const std::size_t start = samples.size();
        // Whole frames that still fit: a stereo capacity of 10000 with 8192 samples used leaves
        // room for 904.
        const std::size_t room = (samples.capacity() - start) / channelCount;
        std::size_t frames = 0;
        if (room > 0) {
            const std::size_t asked = std::min(room, readAllFrames);
            // Stays within the capacity, so nothing is reallocated, and the allocator leaves the
            // new floats unset. The second resize cuts off those the decoder did not write.
            samples.resize(start + asked * channelCount);
            frames = decoder_.read(samples.data() + start, asked);
            samples.resize(start + frames * channelCount);
        } else {
            spill.resize(readAllFrames * channelCount);
            frames = decoder_.read(spill.data(), readAllFrames);
            // The storage grows as a vector does, but never past the limit
            // and the one read that crosses it.
            const std::size_t wanted = start + frames * channelCount;
            if (wanted > samples.capacity()) {
                const std::size_t most = std::numeric_limits<std::size_t>::max();
                // The default limit is the largest size_t, to which adding the spill would wrap
                // around.
                const std::size_t ceiling = limit > most - spill.size() ? most : limit + spill.size();
                // With a limit of 1,000,000 stereo samples the ceiling is 1,004,096, so a capacity
                // of 800,000 grows to that instead of 1,600,000.
                samples.reserve(std::max(wanted, std::min(samples.capacity() * 2, ceiling)));
            }
            samples.insert(samples.end(), spill.begin(),
                           spill.begin() + static_cast<std::ptrdiff_t>(frames * channelCount));
        }
        // Zero frames is the sole sign of the end. When the reserved storage is exactly full, one
        // more read into the spill finds it without growing the result.
        if (frames == 0) return samples;
        if (samples.size() > limit) {
            throw EngineError(platform::format(
                "the %s stream decodes to more than %s samples (%s seconds)", formatName(), limit,
                static_cast<double>(limit) / static_cast<double>(channelCount) / sampleRate()));
        }
    }
}

std::int64_t AudioStream::readSamples(std::span<float> buffer) {
    const auto channelCount = static_cast<std::size_t>(channels());
    // Rounds down to whole frames: a stereo buffer of 5 floats receives at most 4 samples.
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
        // A format not listed above counts as seekable, so a new one that cannot seek needs a case
        // here.
        default: return true;
    }
}

bool AudioStream::seek(std::int64_t sample) {
    if (!canSeek() || sample < 0) return false;
    // The decoder counts frames: sample 96000 of a stereo stream is frame 48000. The position
    // changes only after the decoder accepts.
    if (!decoder_.seek(sample / channels())) return false;
    position_ = sample;
    return true;
}

void AudioStream::rewind() {
    // A refused seek also falls through to reopening the decoder, which starts at the first frame.
    if (canSeek() && seek(0)) return;
    decoder_ = platform::AudioDecoder(bytes_);
    position_ = 0;
}

ALenum AudioStream::alFormat() const noexcept {
    // The constructor refuses more than two channels, so what is not mono is stereo.
    return channels() == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
}

std::string_view AudioStream::formatName() const noexcept { return platform::audioFormatName(format()); }

}  // namespace engine
