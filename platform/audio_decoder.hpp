// The audio decoder: encoded sound bytes in memory to interleaved 32-bit
// float samples. FLAC, WAV (integer and float PCM), Ogg Vorbis, Opus and MP3
// are read through libsndfile; XM and MOD modules are rendered by libxmp at
// 44100 Hz stereo. Both libraries are linked at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

enum class AudioFormat { wav, mp3, flac, ogg, opus, mod, xm, unknown };

// How far the frame count a stream announces can be trusted: WAV, FLAC and
// complete Ogg files give theirs, modules their replay time; MP3 headers
// estimate it; an Ogg file whose end cannot be found (one cut short) has none.
enum class AudioLength { exact, estimate, unknown };

std::string_view audioFormatName(AudioFormat format);

class AudioDecoder {
  public:
    // Recognises FLAC, WAV, Ogg Vorbis (or Opus), MP3, XM and MOD, in that
    // order, and raises platform::Error("Cannot decode stream: unrecognized
    // encoding.") for anything else, and platform::Error for a module that
    // has no channels to play. The bytes are read as decoding goes on, so
    // their storage must outlive the decoder.
    explicit AudioDecoder(std::span<const std::uint8_t> bytes);
    ~AudioDecoder();
    AudioDecoder(AudioDecoder&& other) noexcept;
    AudioDecoder& operator=(AudioDecoder&& other) noexcept;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    AudioFormat format() const noexcept;
    int channels() const noexcept;
    int sampleRate() const noexcept;
    // The frame count the data announces, 0 when unknown; reading goes on to
    // the real end whatever it says.
    std::int64_t frameCountHint() const noexcept;
    AudioLength length() const noexcept;

    // Decodes up to `frames` frames (frames × channels floats) into `out`;
    // returns the frames written, 0 at the end of the data. Every read
    // returns: a decoder that gives nothing has ended.
    [[nodiscard]] std::size_t read(float* out, std::size_t frames);
    // Moves to a frame counted from the start; false when the format or the
    // position does not allow it.
    [[nodiscard]] bool seek(std::int64_t frame);

    class Backend;

  private:
    std::unique_ptr<Backend> backend_;
};

}  // namespace platform
