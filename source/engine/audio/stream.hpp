// A decoded sound or music resource: the encoded bytes from the content
// packages and the audio decoder opened on them, with a sample position,
// seeking, rewinding and the OpenAL buffer format. Counts and positions are
// in samples (frames times channels). Only mono and stereo streams are
// accepted, since OpenAL is given only those float formats.
// Depends on the platform audio decoder.
#pragma once

#include <AL/al.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/audio_decoder.hpp"
#include "platform/file.hpp"

namespace engine {

// An allocator whose new elements are left for their writer: a vector
// grown with it does not zero them first, a second pass over every sample
// the decoder then writes.
template <class T>
class UninitializedAllocator : public std::allocator<T> {
  public:
    UninitializedAllocator() noexcept = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// Interleaved samples.
using Samples = std::vector<float, UninitializedAllocator<float>>;

class AudioStream {
  public:
    // Raises "Cannot decode stream: unrecognized encoding." for bytes no
    // decoder accepts, and an EngineError for more than two channels.
    explicit AudioStream(platform::Bytes bytes);
    // Moving keeps the decoder valid: the bytes' storage moves with them.
    AudioStream(AudioStream&& other) noexcept = default;
    AudioStream& operator=(AudioStream&&) = delete;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Every sample from here to the end of the stream, decoded straight into
    // the result; tell() stays as it was. A stream that holds more than
    // `limit` samples is refused once decoding passes it.
    Samples readAll(std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Fills the buffer with whole frames; returns the samples written (0 at
    // the end) and advances tell() by as many.
    std::int64_t readSamples(std::span<float> buffer);
    // Only WAV, MP3, FLAC and Opus streams seek; the others return false and
    // keep their position, as does a seek the decoder refuses.
    bool seek(std::int64_t sample);
    bool canSeek() const noexcept;
    // Back to the first sample: a seek where the format allows it, otherwise
    // a new decoder on the kept bytes.
    void rewind();
    std::int64_t tell() const noexcept { return position_; }

    // The samples the stream announces from its start (0 when unknown), and
    // how far that can be trusted.
    std::int64_t announcedSamples() const noexcept;
    platform::AudioLength length() const noexcept { return decoder_.length(); }

    int channels() const noexcept { return decoder_.channels(); }
    int sampleRate() const noexcept { return decoder_.sampleRate(); }
    // AL_FORMAT_MONO_FLOAT32 or AL_FORMAT_STEREO_FLOAT32.
    ALenum alFormat() const noexcept;
    platform::AudioFormat format() const noexcept { return decoder_.format(); }
    std::string_view formatName() const noexcept;

  private:
    platform::Bytes bytes_;
    platform::AudioDecoder decoder_;
    std::int64_t position_ = 0;
};

}  // namespace engine
