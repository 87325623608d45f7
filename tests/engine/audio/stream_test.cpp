#include "engine/audio/stream.hpp"

#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "platform/image.hpp"
#include "support/audio_signal.hpp"
#include "support/damaged.hpp"

namespace {

using engine::AudioStream;
using testing_support::audioFixture;

AudioStream open(const char* file) { return AudioStream(audioFixture(file)); }

// Sizes the buffer for the request, then cuts it to the count actually read, so comparisons see
// decoded samples only and a read near the end gives a shorter vector.
std::vector<float> readSome(AudioStream& stream, std::size_t samples) {
    std::vector<float> buffer(samples);
    buffer.resize(static_cast<std::size_t>(stream.readSamples(buffer)));
    return buffer;
}

TEST(AudioStream, OneSecondOfMonoWavIsWholeAndDescribed) {
    AudioStream stream = open("one_second.wav");
    EXPECT_EQ(stream.readAll().size(), 44100u);
    // Reading the whole stream leaves the position at 0, not at 44100.
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.alFormat(), 0x10010);
    EXPECT_EQ(stream.formatName(), "wav");
    EXPECT_EQ(stream.sampleRate(), 44100);
    EXPECT_EQ(stream.channels(), 1);
    EXPECT_EQ(open("stereo.flac").alFormat(), AL_FORMAT_STEREO_FLOAT32);
}

TEST(AudioStream, EachFormatSaysWhetherItSeeks) {
    const struct {
        const char* file;
        const char* name;
        bool seeks;
    } cases[] = {
        {"mono16.wav", "wav", true},  {"mono.mp3", "mp3", true},  {"stereo.flac", "flac", true},
        {"stereo.ogg", "ogg", false}, {"tone.mod", "mod", false}, {"tone.xm", "xm", false},
    };
    for (const auto& c : cases) {
        AudioStream stream = open(c.file);
        EXPECT_EQ(stream.formatName(), c.name) << c.file;
        EXPECT_EQ(stream.canSeek(), c.seeks) << c.file;
        EXPECT_EQ(stream.seek(2), c.seeks) << c.file;
        EXPECT_EQ(stream.tell(), c.seeks ? 2 : 0) << c.file;
    }
}

TEST(AudioStream, StereoReadsFillTheBufferAndAdvanceTheSamplePosition) {
    AudioStream stream = open("stereo.flac");
    std::vector<float> buffer(16384);
    // 16384 samples are 8192 stereo frames.
    EXPECT_EQ(stream.readSamples(buffer), 16384);
    EXPECT_EQ(stream.tell(), 16384);
    EXPECT_EQ(stream.readSamples(buffer), 16384);
    EXPECT_EQ(stream.tell(), 32768);
    // 22050 frames in all: what is left, then the end.
    EXPECT_EQ(stream.readSamples(buffer), 44100 - 32768);
    // The end is reported as a count of 0, and asking again does not move the position.
    EXPECT_EQ(stream.readSamples(buffer), 0);
    EXPECT_EQ(stream.tell(), 44100);

    // A buffer of an odd length takes whole frames only.
    AudioStream odd = open("stereo.flac");
    // Room for one and a half stereo frames; the half is left unfilled.
    std::vector<float> three(3);
    EXPECT_EQ(odd.readSamples(three), 2);
}

TEST(AudioStream, SeekInStereoWavMovesToTheFrameOfTheSample) {
    AudioStream stream = open("stereo_float.wav");
    const std::vector<float> start = readSome(stream, 2000);
    // Sample 1000 is the left one of frame 500, so the four samples read next are frames 500 and
    // 501. The stream stood at 2000, so the seek goes backwards.
    ASSERT_TRUE(stream.seek(1000));
    EXPECT_EQ(stream.tell(), 1000);
    const std::vector<float> atFrame500 = readSome(stream, 4);
    EXPECT_EQ(atFrame500, std::vector<float>(start.begin() + 1000, start.begin() + 1004));

    // The position is still 1000 plus the 4 samples just read.
    EXPECT_FALSE(stream.seek(1'000'000));
    EXPECT_EQ(stream.tell(), 1004) << "a refused seek keeps the position";
}

TEST(AudioStream, OggRefusesToSeekAndRewindsByReopening) {
    AudioStream stream = open("stereo.ogg");
    const std::vector<float> first = readSome(stream, 4096);
    readSome(stream, 4096);
    ASSERT_EQ(stream.tell(), 8192);
    EXPECT_FALSE(stream.seek(1000));
    EXPECT_EQ(stream.tell(), 8192);

    stream.rewind();
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(readSome(stream, 4096), first);

    // The rest after a whole read, then rewinding a module the same way.
    AudioStream module = open("tone.mod");
    const engine::Samples all = module.readAll();
    module.rewind();
    EXPECT_EQ(module.readAll(), all);
}

TEST(AudioStream, SeekableStreamsRewindToTheirFirstSample) {
    for (const char* file : {"stereo.flac", "mono.mp3"}) {
        AudioStream stream = open(file);
        // MP3 frames can draw on data of earlier frames, so an exact match also shows that no
        // decoder state is left over from the second block.
        const std::vector<float> first = readSome(stream, 4096);
        readSome(stream, 4096);
        stream.rewind();
        EXPECT_EQ(stream.tell(), 0) << file;
        EXPECT_EQ(readSome(stream, 4096), first) << file;
    }
}

TEST(AudioStream, RefusesWhatItCannotPlay) {
    const std::uint8_t pixel[4] = {0, 0, 0, 255};
    // The constructor itself has to throw; the failure line is reached only if it does not, and an
    // exception of another type escapes and fails the test.
    try {
        AudioStream stream(platform::encodePng(1, 1, 4, pixel));
        ADD_FAILURE() << "a PNG image was accepted";
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.what(), "Cannot decode stream: unrecognized encoding.");
    }
    // The four-channel file decodes well enough to be described, so the refusal is the engine's
    // own error type and names the format and the count.
    try {
        AudioStream stream = open("quad.wav");
        ADD_FAILURE() << "a four-channel stream was accepted";
    } catch (const engine::EngineError& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot play a wav stream of 4 channels: only mono and stereo are supported.");
    }
}

TEST(AudioStream, MovingKeepsTheDecoderReading) {
    AudioStream original = open("mono16.wav");
    const std::vector<float> first = readSome(original, 100);
    AudioStream moved(std::move(original));
    EXPECT_EQ(moved.tell(), 100);
    // The 100 samples read before the move stay consumed: 4310 are left.
    EXPECT_EQ(moved.readAll().size(), 4410u - 100u);
    // Going back to the start has to work from what the moved-to stream now holds.
    moved.rewind();
    EXPECT_EQ(readSome(moved, 100), first);
}

// A stream that tells its length is decoded straight into storage of
// exactly that size: no growth at the end, no second buffer.
TEST(AudioStream, ReadAllFillsTheAnnouncedStorageExactly) {
    for (const char* file : {"mono16.wav", "stereo_float.wav", "stereo.flac"}) {
        SCOPED_TRACE(file);
        AudioStream stream = open(file);
        const engine::Samples samples = stream.readAll();
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), stream.announcedSamples());
        EXPECT_EQ(samples.capacity(), samples.size());
    }
}

// readAll decodes into storage nothing fills first: every sample in it is
// one the decoder wrote, the same as reading the stream chunk by chunk, for
// exact lengths, estimates (MP3) and no length at all (the cut Ogg file).
TEST(AudioStream, ReadAllGivesWhatChunkedReadsGive) {
    const struct {
        const char* name;
        platform::Bytes bytes;
    } cases[] = {
        {"mono16.wav", audioFixture("mono16.wav")},
        {"stereo_float.wav", audioFixture("stereo_float.wav")},
        {"stereo.flac", audioFixture("stereo.flac")},
        {"stereo.ogg", audioFixture("stereo.ogg")},
        {"mono.mp3", audioFixture("mono.mp3")},
        {"tone.xm", audioFixture("tone.xm")},
        {"cut.ogg", support::damagedFixture("cut.ogg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream chunked(c.bytes);
        std::vector<float> expected;
        for (std::vector<float> chunk = readSome(chunked, 1000); !chunk.empty();
             chunk = readSome(chunked, 1000)) {
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        const engine::Samples all = AudioStream(c.bytes).readAll();
        ASSERT_EQ(all.size(), expected.size());
        EXPECT_TRUE(std::equal(all.begin(), all.end(), expected.begin()));
    }
}

// A cut Ogg file announces no length (libsndfile's largest count, which
// multiplied by the channels overflowed); what lies before the cut decodes.
// Estimated and unknown lengths are no promise, so a limit is kept while
// decoding, whatever the stream announced.
TEST(AudioStream, UnknownAndEstimatedLengthsDecodeWithinTheLimit) {
    AudioStream cut(support::damagedFixture("cut.ogg"));
    EXPECT_EQ(cut.length(), platform::AudioLength::unknown);
    EXPECT_EQ(cut.announcedSamples(), 0);
    EXPECT_GT(cut.readAll().size(), 44100u * 2 * 3);

    struct Case {
        platform::Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {support::damagedFixture("cut.ogg"),
         "the ogg stream decodes to more than 1000 samples (0.0113379 seconds)"},
        {audioFixture("mono.mp3"), "the mp3 stream decodes to more than 1000 samples (0.0226757 seconds)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        AudioStream stream(c.bytes);
        try {
            stream.readAll(1000);
            ADD_FAILURE() << "decoded past the limit";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    const std::size_t whole = open("mono.mp3").readAll().size();
    EXPECT_EQ(open("mono.mp3").readAll(whole).size(), whole) << "a limit met exactly is kept";

    // Storage that grows past the announcement stops growing at the limit
    // (and the one read of 2048 frames that may cross it), where doubling
    // would have gone on to twice the samples.
    const std::size_t cutWhole = AudioStream(support::damagedFixture("cut.ogg")).readAll().size();
    const std::size_t limit = cutWhole + cutWhole / 8;
    const engine::Samples held = AudioStream(support::damagedFixture("cut.ogg")).readAll(limit);
    EXPECT_EQ(held.size(), cutWhole);
    EXPECT_LE(held.capacity(), limit + 2048 * 2);
}

}  // namespace
