// Fuzz target: encoded sound bytes opened as a sound or music stream, decoded
// whole as a sound effect is, then rewound and read in pieces as music is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio/stream.hpp"
#include "fuzz/harness.hpp"

namespace {

constexpr std::size_t pieceFrames = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::readRefusingDamage([&] {
        engine::AudioStream stream(platform::Bytes(data, data + size));
        const auto channels = static_cast<std::size_t>(stream.channels());
        fuzz::require(channels == 1 || channels == 2, "a stream is mono or stereo");
        const std::vector<float> whole = stream.readAll();
        fuzz::require(whole.size() % channels == 0, "a sound holds whole frames");

        stream.rewind();
        std::vector<float> piece(pieceFrames * channels);
        std::int64_t total = 0;
        while (const std::int64_t samples = stream.readSamples(piece)) {
            fuzz::require(samples > 0 && samples % static_cast<std::int64_t>(channels) == 0,
                          "a piece holds whole frames");
            total += samples;
            fuzz::require(stream.tell() == total, "the position counts the samples read");
        }
        const auto halfway =
            total / 2 / static_cast<std::int64_t>(channels) * static_cast<std::int64_t>(channels);
        if (stream.seek(halfway)) static_cast<void>(stream.readSamples(piece));
    });
    return 0;
}
