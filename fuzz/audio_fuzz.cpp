// Fuzz target: encoded sound bytes decoded whole as a sound effect is (with
// its budget), then opened as music and read in pieces as the music worker
// does, for as long as a piece of music plays here before it is stopped.
// Both are held to the sound budget: no allocation larger than a sound
// effect's samples may take.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio/sound.hpp"
#include "engine/audio/stream.hpp"
#include "fuzz/harness.hpp"

namespace {

constexpr std::size_t pieceFrames = 4096;
// A minute of 48 kHz stereo: a stream that plays longer is read no further,
// as the game's music is stopped long before a 44-hour module ends.
constexpr std::int64_t mostStreamedSamples = std::int64_t{60} * 48000 * 2;

// A sound effect's samples, with the one read that may pass their limit,
// and the decoders' own working storage.
constexpr std::size_t soundBudgetBytes =
    (engine::Sound::maximumSamples + 2048 * 2) * sizeof(float) + (16 << 20);
constexpr const char* soundBudget = "the sound budget";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::readRefusingDamage([&] {
        const fuzz::AllocationBudget budget(soundBudgetBytes, soundBudget);
        const engine::Sound sound(engine::AudioStream(platform::Bytes(data, data + size)), "sfx");
        const auto channels = static_cast<std::size_t>(sound.channels());
        fuzz::require(channels == 1 || channels == 2, "a sound is mono or stereo");
        fuzz::require(sound.samples().size() % channels == 0, "a sound holds whole frames");
    });
    fuzz::readRefusingDamage([&] {
        const fuzz::AllocationBudget budget(soundBudgetBytes, soundBudget);
        engine::AudioStream stream(platform::Bytes(data, data + size));
        const auto channels = static_cast<std::int64_t>(stream.channels());
        fuzz::require(channels == 1 || channels == 2, "a stream is mono or stereo");
        std::vector<float> piece(pieceFrames * static_cast<std::size_t>(channels));
        std::int64_t total = 0;
        while (total < mostStreamedSamples) {
            const std::int64_t samples = stream.readSamples(piece);
            if (samples == 0) break;
            fuzz::require(samples > 0 && samples % channels == 0, "a piece holds whole frames");
            total += samples;
            fuzz::require(stream.tell() == total, "the position counts the samples read");
        }
        stream.rewind();
        fuzz::require(stream.tell() == 0, "a rewound stream starts again");
        const std::int64_t halfway = total / 2 / channels * channels;
        if (stream.seek(halfway)) static_cast<void>(stream.readSamples(piece));
    });
    return 0;
}
