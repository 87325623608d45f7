/*
 * Decodes small sound files with platform::AudioDecoder and compares the result with the signal
 * they are known to hold. Sample formats are checked against a computed tone, lossy ones and
 * rendered modules by pitch, level and length. Samples come out as interleaved floats, and a read
 * returning 0 frames marks the end, which decodeAll() relies on. Further tests cover seeking,
 * announced lengths and the errors for input that cannot be decoded.
 */
#include "platform/audio_decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/image.hpp"
#include "support/audio_signal.hpp"
#include "support/damaged.hpp"

namespace {

using platform::AudioDecoder;
using platform::AudioFormat;
using testing_support::audioFixture;

// The tone the fixture generator writes: 441 Hz at amplitude 0.5 on the
// left (or only) channel, 882 Hz at 0.25 on the right, in 16-bit steps.
float generatedSample(std::size_t frame, int channel) {
    const double frequency = channel == 0 ? 441 : 882;
    const double amplitude = channel == 0 ? 0.5 : 0.25;
    // Rounds to 16-bit steps as the files store them, scaling up by 32767 while the result is
    // divided by 32768. On the left channel frame 25 is a quarter period: 16383.5 rounds to 16384
    // and yields 0.5.
    const double value = std::round(
        amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / 44100));
    return static_cast<float>(value / 32768);
}

std::vector<float> decodeAll(AudioDecoder& decoder, std::size_t framesPerRead = 4096) {
    const auto channels = static_cast<std::size_t>(decoder.channels());
    std::vector<float> samples;
    // read() counts in frames, and a frame holds one float per channel, hence the factor here and
    // in the copy below.
    std::vector<float> buffer(framesPerRead * channels);
    // A read may deliver fewer frames than asked for; just that part of the buffer is copied,
    // since the rest may hold samples of the read before.
    while (const std::size_t frames = decoder.read(buffer.data(), framesPerRead)) {
        samples.insert(samples.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    }
    return samples;
}

TEST(AudioDecoder, RecognisesEachFormatWithItsLayout) {
    struct Case {
        const char* file;
        AudioFormat format;
        const char* name;
        int channels;
    };
    // Both modules report two channels, as they are rendered in stereo whatever their own layout.
    const Case cases[] = {
        {"mono16.wav", AudioFormat::wav, "wav", 1},     {"stereo_float.wav", AudioFormat::wav, "wav", 2},
        {"one_second.wav", AudioFormat::wav, "wav", 1}, {"stereo.flac", AudioFormat::flac, "flac", 2},
        {"stereo.ogg", AudioFormat::ogg, "ogg", 2},     {"mono.mp3", AudioFormat::mp3, "mp3", 1},
        {"tone.xm", AudioFormat::xm, "xm", 2},          {"tone.mod", AudioFormat::mod, "mod", 2},
    };
    for (const Case& c : cases) {
        const platform::Bytes bytes = audioFixture(c.file);
        const AudioDecoder decoder(bytes);
        EXPECT_EQ(decoder.format(), c.format) << c.file;
        EXPECT_EQ(platform::audioFormatName(decoder.format()), c.name) << c.file;
        EXPECT_EQ(decoder.channels(), c.channels) << c.file;
        EXPECT_EQ(decoder.sampleRate(), 44100) << c.file;
    }
    // These two names have no sample file among the cases, so they are checked directly.
    EXPECT_EQ(platform::audioFormatName(AudioFormat::opus), "opus");
    EXPECT_EQ(platform::audioFormatName(AudioFormat::unknown), "unknown");
}

TEST(AudioDecoder, LosslessFormatsDeliverTheGeneratedSamples) {
    struct Case {
        const char* file;
        std::size_t frames;
    };
    const Case cases[] = {{"mono16.wav", 4410}, {"stereo_float.wav", 1000}, {"stereo.flac", 22050}};
    for (const Case& c : cases) {
        const platform::Bytes bytes = audioFixture(c.file);
        AudioDecoder decoder(bytes);
        const int channels = decoder.channels();
        const std::vector<float> samples = decodeAll(decoder);
        ASSERT_EQ(samples.size(), c.frames * static_cast<std::size_t>(channels)) << c.file;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Samples are interleaved: in a stereo file sample 5 belongs to frame 2, channel 1.
            const std::size_t frame = i / static_cast<std::size_t>(channels);
            const int channel = static_cast<int>(i % static_cast<std::size_t>(channels));
            // The tolerance is about three 16-bit steps of 1/32768. The assertion stops at the
            // first wrong sample, where an expectation would report thousands.
            ASSERT_NEAR(samples[i], generatedSample(frame, channel), 1e-4) << c.file << " sample " << i;
        }
    }
}

TEST(AudioDecoder, LossyFormatsCarryTheirToneToTheEnd) {
    const platform::Bytes oggBytes = audioFixture("stereo.ogg");
    AudioDecoder ogg(oggBytes);
    const std::vector<float> stereo = decodeAll(ogg);
    // One second of stereo at 44100 frames, and no sample more: here the length has to be exact.
    EXPECT_EQ(stereo.size(), 2u * 44100);
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float> one = testing_support::channelOf(stereo, 2, channel);
        EXPECT_NEAR(testing_support::toneAmplitude(one, 440), 0.5, 0.05) << "channel " << channel;
    }

    // The MP3 header's frame count is an estimate; the decoder reads to the
    // real end, past the encoder's delay at the start.
    const platform::Bytes mp3Bytes = audioFixture("mono.mp3");
    AudioDecoder mp3(mp3Bytes);
    const std::vector<float> mono = decodeAll(mp3);
    EXPECT_GE(mono.size(), 22050u);
    EXPECT_LT(mono.size(), 22050u + 4096u);
    // Leaves out the first 4410 samples and whatever follows sample 17640, so the encoder's delay
    // and the padding at the end do not disturb the measured amplitude.
    const std::span<const float> middle = std::span(mono).subspan(4410, 13230);
    EXPECT_NEAR(testing_support::toneAmplitude(middle, 441), 0.5, 0.05);
}

TEST(AudioDecoder, ModulesRenderTheirNoteAsFloatStereoUntilTheSongEnds) {
    struct Case {
        const char* file;
        double frequency;
    };
    // Eight rows of six ticks at 125 BPM (882 frames a tick); a 32-sample
    // cycle at the note's playback rate: 8363 Hz for the XM's C-4, PAL
    // period 428 for the MOD.
    const Case cases[] = {{"tone.xm", 8363.0 / 32}, {"tone.mod", 7093789.2 / (2 * 428) / 32}};
    for (const Case& c : cases) {
        const platform::Bytes bytes = audioFixture(c.file);
        AudioDecoder decoder(bytes);
        const std::vector<float> samples = decodeAll(decoder);
        // Two channels x 8 rows x 6 ticks x 882 frames is 84672 samples, so rendering stops at the
        // end of the song and does not loop.
        ASSERT_EQ(samples.size(), 2u * 8 * 6 * 882) << c.file;
        const std::vector<float> left = testing_support::channelOf(samples, 2, 0);
        EXPECT_NEAR(testing_support::crossingFrequency(left), c.frequency, c.frequency * 0.03) << c.file;
        EXPECT_GT(testing_support::peak(samples), 0.05f) << c.file;
        EXPECT_LE(testing_support::peak(samples), 1.0f) << c.file;
    }
}

TEST(AudioDecoder, SmallReadsDeliverWhatOneLargeReadDoes) {
    for (const char* file : {"tone.mod", "stereo.flac"}) {
        const platform::Bytes bytes = audioFixture(file);
        AudioDecoder whole(bytes);
        AudioDecoder pieces(bytes);
        // Two decoders, since reading moves a decoder's position. The large read asks for more
        // frames than either file has; the small ones take 7 at a time. The samples must be
        // identical, without a tolerance.
        EXPECT_EQ(decodeAll(pieces, 7), decodeAll(whole, 65536)) << file;
    }
}

TEST(AudioDecoder, SeeksByFrameInSampleFilesButNotInModules) {
    const platform::Bytes wavBytes = audioFixture("stereo_float.wav");
    AudioDecoder wav(wavBytes);
    ASSERT_TRUE(wav.seek(500));
    float frame[2];
    ASSERT_EQ(wav.read(frame, 1), 1u);
    EXPECT_NEAR(frame[0], generatedSample(500, 0), 1e-6);
    EXPECT_NEAR(frame[1], generatedSample(500, 1), 1e-6);
    EXPECT_FALSE(wav.seek(-1));
    // The file has 1000 frames, so 1001 lies past its end, as -1 lies before its start.
    EXPECT_FALSE(wav.seek(1001));

    const platform::Bytes modBytes = audioFixture("tone.mod");
    AudioDecoder mod(modBytes);
    // Even a return to the start is refused for a module.
    EXPECT_FALSE(mod.seek(0));
}

TEST(AudioDecoder, OtherBytesAreAnUnrecognisedEncoding) {
    const std::uint8_t pixels[4] = {255, 0, 0, 255};
    // Has the right words in the wrong places: it opens with RIFF, but WAVE begins at byte 9,
    // where a real file has it at byte 8.
    const std::string text = "RIFF and WAVE and FLAC, but not a sound";
    const struct {
        const char* what;
        platform::Bytes bytes;
    } cases[] = {
        {"a PNG image", platform::encodePng(1, 1, 4, pixels)},
        {"no bytes", {}},
        {"text", platform::Bytes(text.begin(), text.end())},
        {"an AIFF file", audioFixture("other.aiff")},
        {"half a FLAC header",
         [] {
             platform::Bytes flac = audioFixture("stereo.flac");
             // Twenty bytes keep the FLAC signature but end inside the first metadata block, so
             // the signature alone must not be enough to accept a stream.
             flac.resize(20);
             return flac;
         }()},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself has to throw; reaching the next line means that the bytes
            // were accepted.
            const AudioDecoder decoder(c.bytes);
            ADD_FAILURE() << c.what << " was decoded";
        } catch (const platform::Error& error) {
            EXPECT_STREQ(error.what(), "Cannot decode stream: unrecognized encoding.") << c.what;
        }
    }
}

// A module without channels has nothing to play: libxmp would render it as
// frames without samples, and with its order list opening on a marker it
// does so for ever, so that no read ended.
TEST(AudioDecoder, AModuleWithoutChannelsIsRefused) {
    const platform::Bytes bytes = support::damagedFixture("channelless.xm");
    try {
        AudioDecoder decoder(bytes);
        std::vector<float> buffer(4096 * 2);
        const std::size_t frames = decoder.read(buffer.data(), 4096);
        // Reached only if the module was accepted and the read came back; the frame count then
        // shows what was delivered.
        ADD_FAILURE() << "opened, and a read returned " << frames << " frames";
    } catch (const platform::Error& error) {
        EXPECT_STREQ(error.what(), "Cannot decode stream: the xm module has no channels.");
    }
}

// What each decoder can say of a stream's length before decoding it. A cut
// Ogg file has no end to find: no count (libsndfile's largest count is not
// passed on), yet the pages before the cut decode.
TEST(AudioDecoder, TellsHowFarTheAnnouncedLengthCanBeTrusted) {
    struct Case {
        platform::Bytes bytes;
        platform::AudioLength length;
        std::int64_t frames;
    };
    // A frame count of -1 asks merely for a positive hint. The last case works out as 256 x 256 x
    // 31 ticks of 2.5 / 32 seconds, or 158720 seconds. That is 6999552000 frames, too many for 32
    // bits, hence the std::int64_t.
    const Case cases[] = {
        {audioFixture("mono16.wav"), platform::AudioLength::exact, 4410},
        {audioFixture("stereo.flac"), platform::AudioLength::exact, 22050},
        {audioFixture("stereo.ogg"), platform::AudioLength::exact, 44100},
        {audioFixture("mono.mp3"), platform::AudioLength::estimate, -1},
        {audioFixture("tone.xm"), platform::AudioLength::exact, -1},
        {support::damagedFixture("cut.ogg"), platform::AudioLength::unknown, 0},
        // 256 orders of 256 rows at speed 31 and tempo 32: about 44 hours.
        {support::damagedFixture("long.xm"), platform::AudioLength::exact, std::int64_t{158720} * 44100},
    };
    for (const Case& c : cases) {
        const AudioDecoder decoder(c.bytes);
        SCOPED_TRACE(std::string(platform::audioFormatName(decoder.format())));
        EXPECT_EQ(decoder.length(), c.length);
        if (c.frames >= 0) {
            // The tolerance is a thousandth of the expected count, so 44 frames for the Ogg file.
            // For the cut file it is 0, and the hint must be exactly 0.
            EXPECT_NEAR(static_cast<double>(decoder.frameCountHint()), static_cast<double>(c.frames),
                        static_cast<double>(c.frames) * 0.001);
        } else {
            EXPECT_GT(decoder.frameCountHint(), 0);
        }
    }

    const platform::Bytes cut = support::damagedFixture("cut.ogg");
    AudioDecoder decoder(cut);
    // Divided by the two channels to get frames. Between 3 and 7 seconds must come out, although
    // the same file announces no length.
    const std::size_t frames = decodeAll(decoder).size() / 2;
    EXPECT_GT(frames, 44100u * 3) << "the pages before the cut of the 10-second file decode";
    EXPECT_LT(frames, 44100u * 7);
}

}  // namespace
