/*
 * Plays short effects on a loopback device and checks both the state of their OpenAL source and
 * the mix that the tests render. A Sound decodes its stream whole when it is built and attaches
 * the resulting buffer to its source, so there is no worker to wait for and each render call gives
 * the next stretch of the mix. Channel volumes outlive a test and are reset after it. The length
 * test at the end runs without the fixture, because the sounds it builds are refused before any
 * sample is decoded.
 */
#include "engine/audio/sound.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/audio/mixer.hpp"
#include "engine/core/error.hpp"
#include "support/audio_context.hpp"
#include "support/damaged.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(audio);

namespace {

using engine::AudioStream;
using engine::Sound;
using testing_support::audioFixture;
using testing_support::sourceFloat;

// The effect: 0.1 s (4410 frames) of 441 Hz at amplitude 0.5, mono; OpenAL
// pans it to the middle at about 0.3 on each side.
constexpr std::size_t effectFrames = 4410;
// Ten milliseconds at 44100 Hz. One period of the 441 Hz tone is 100 frames, so a window holds
// more than four periods and cannot look quiet merely because the wave crosses zero.
constexpr std::size_t window = 441;

class SoundWithAudio : public testing::Test {
  protected:
    void TearDown() override { engine::resetVolumes(); }

    static Sound effect(const char* channel = "") {
        return Sound(AudioStream(audioFixture("mono16.wav")), channel);
    }
    static omath::vec3 origin() { return omath::vec3(0, 0, 0); }

    testing_support::LoopbackAudio audio;
};

TEST_F(SoundWithAudio, HoldsAHundredMonoSamplesInAFourHundredByteFloatBuffer) {
    const Sound sound(AudioStream(audioFixture("sfx100.wav")), "");
    EXPECT_EQ(sound.samples().size(), 100u);
    EXPECT_EQ(sound.channels(), 1);
    EXPECT_EQ(sound.formatName(), "wav");
    const platform::OpenAlApi& al = platform::al();
    ALint size = 0;
    ALint bits = 0;
    ALint channels = 0;
    ALint frequency = 0;
    al.alGetBufferi(sound.alBuffer(), AL_SIZE, &size);
    al.alGetBufferi(sound.alBuffer(), AL_BITS, &bits);
    al.alGetBufferi(sound.alBuffer(), AL_CHANNELS, &channels);
    al.alGetBufferi(sound.alBuffer(), AL_FREQUENCY, &frequency);
    // 100 mono samples of 4 bytes each. The 32 bits checked next show that the 16-bit or other
    // source data ended up as floats.
    EXPECT_EQ(size, 400);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(frequency, 44100);
    // The buffer is attached to the source by the constructor, before any play.
    EXPECT_EQ(testing_support::sourceInt(sound.alSource(), AL_BUFFER), static_cast<ALint>(sound.alBuffer()));
}

TEST_F(SoundWithAudio, GainComesFromTheChannelExceptWhenPlaying) {
    engine::setChannelVolume("sfx", 0.5f);
    Sound sound = effect("sfx");
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_PITCH), 1.0f);

    sound.play(0.65f, 1.0f, origin());
    // Play sets the gain as given: 0.65 on a channel at 0.5 stays 0.65 and does not become 0.325.
    // The comparison is exact because nothing is multiplied.
    EXPECT_EQ(sourceFloat(sound.alSource(), AL_GAIN), 0.65f);

    sound.setVolume(0.5f);
    // Unlike play, setVolume scales by the channel: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_GAIN), 0.25f);
    sound.setChannel("");
    EXPECT_EQ(sound.channel(), "");
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_GAIN), 0.25f) << "the gain waits for setVolume";
    sound.setVolume(0.5f);
    // The sound is now on the unnamed channel at full volume, so the same call gives 0.5 * 1 =
    // 0.5.
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_GAIN), 0.5f);

    sound.play(1.0f, 1.5f, omath::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(sourceFloat(sound.alSource(), AL_PITCH), 1.5f);
    float position[3] = {};
    platform::al().alGetSource3f(sound.alSource(), AL_POSITION, &position[0], &position[1], &position[2]);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[1], 2.0f);
    EXPECT_EQ(position[2], 3.0f);
}

TEST_F(SoundWithAudio, AOneShotPlaysOnceALoopRepeatsAndStopSilences) {
    Sound sound = effect();
    sound.play(1.0f, 1.0f, origin());
    // Three times the effect's length, so two thirds of the signal must be silence if the effect
    // plays just once.
    const std::vector<float> once = testing_support::channelOf(audio.render(3 * effectFrames), 2, 0);
    const std::span<const float> mix(once);
    // The limit lies a little under the 0.3 expected on each side after panning.
    EXPECT_GT(testing_support::toneAmplitude(mix.first(effectFrames), 441), 0.25);
    EXPECT_TRUE(testing_support::playsWholeThenEnds(mix, effectFrames, window, 0.1));

    sound.setLooping(true);
    sound.play(1.0f, 1.0f, origin());
    const std::vector<float> looped = testing_support::channelOf(audio.render(5 * effectFrames), 2, 0);
    EXPECT_EQ(testing_support::firstQuietWindow(looped, window, 0.1), looped.size());
    // Each repeat is measured by itself, so a weak or missing one cannot hide in an average over
    // all five.
    for (std::size_t repeat = 0; repeat < 5; ++repeat) {
        const std::span<const float> one = std::span(looped).subspan(repeat * effectFrames, effectFrames);
        EXPECT_GT(testing_support::toneAmplitude(one, 441), 0.25) << "repeat " << repeat;
    }

    sound.stop();
    EXPECT_EQ(testing_support::peak(audio.renderAfterStop(effectFrames)), 0.0f);
}

TEST_F(SoundWithAudio, PlayingAgainRestartsInsteadOfOverlapping) {
    Sound sound = effect();
    sound.play(1.0f, 1.0f, origin());
    // Renders 2205 frames, half of the effect, so the second play arrives while the first is still
    // sounding.
    const std::vector<float> first = testing_support::channelOf(audio.render(effectFrames / 2), 2, 0);
    sound.play(1.0f, 1.0f, origin());
    // If the second play merely carried on from the middle, the tone would end after 2205 frames;
    // a restart gives all 4410 and then silence.
    const std::vector<float> second = testing_support::channelOf(audio.render(3 * effectFrames), 2, 0);
    EXPECT_TRUE(testing_support::playsWholeThenEnds(second, effectFrames, window, 0.1))
        << "the whole effect again from its start";
    // The first play may fade out under the start of the second.
    EXPECT_LE(testing_support::peak(std::span(second).subspan(testing_support::stopTailFrames)),
              testing_support::peak(first) * 1.01f)
        << "one voice";
}

TEST_F(SoundWithAudio, ReleasesItsSourceAndThenItsBuffer) {
    auto sound = std::make_unique<Sound>(effect());
    // The names are kept apart from the object, so OpenAL can still be asked about them once every
    // owner is gone.
    const ALuint source = sound->alSource();
    const ALuint buffer = sound->alBuffer();
    // The source is playing when it is moved and later released, so both have to work on a sound
    // in use.
    sound->play(1.0f, 1.0f, origin());
    const platform::OpenAlApi& al = platform::al();
    ASSERT_TRUE(al.alIsSource(source));
    ASSERT_TRUE(al.alIsBuffer(buffer));

    Sound moved(std::move(*sound));
    // Destroys the moved-from sound, which must not delete the source it has given away.
    sound.reset();
    EXPECT_TRUE(al.alIsSource(source)) << "the moved-to sound owns the source";
    EXPECT_EQ(moved.alSource(), source);

    { const Sound gone(std::move(moved)); }
    EXPECT_FALSE(al.alIsSource(source));
    EXPECT_FALSE(al.alIsBuffer(buffer)) << "a buffer still attached to a source is not deleted";
}

// A sound effect is decoded whole, so one that says it lasts longer than a
// sound effect may is refused before a sample is decoded: a 1 KiB module
// that plays for 44 hours (2.4 GiB of samples) and 20 minutes of FLAC.
TEST(SoundLength, LongerThanASoundEffectMayLastIsRefusedBeforeDecoding) {
    struct Case {
        const char* file;
        const char* message;
    };
    // The two messages name different limits, 653.061 and 900 seconds, so the longest allowed
    // effect depends on the stream and is not one fixed time.
    const Case cases[] = {
        {"long.xm",
         "the xm sound lasts 158720 seconds, more than the 653.061 seconds a sound effect may last"},
        {"long.flac", "the flac sound lasts 1200 seconds, more than the 900 seconds a sound effect may last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            const Sound sound(AudioStream(support::damagedFixture(c.file)), "");
            // Reached only if the sound was accepted; the sample count then shows how much was
            // decoded.
            ADD_FAILURE() << sound.samples().size() << " samples decoded";
        } catch (const engine::EngineError& error) {
            // Comparing the whole text tells this refusal apart from a decoder that merely failed
            // on the file.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
