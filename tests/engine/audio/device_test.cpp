/*
 * Checks the audio layer in two opposite states. With OpenAL loaded but no context current, sounds
 * and music must accept their calls, stay silent and warn a single time. With a loopback device,
 * an OpenAL handle must own one object through moves, assignment and reset. The first test asserts
 * its starting state before it builds anything, since a context left current would change what it
 * measures.
 */
#include "engine/audio/device.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "engine/audio/music.hpp"
#include "engine/audio/sound.hpp"
#include "support/audio_context.hpp"
#include "support/capture.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(audio);

namespace {

using engine::AudioStream;
using testing_support::audioFixture;

// As when start-up found no audio device: OpenAL is loaded, no context is current.
TEST(AudioWithoutADevice, EverySoundAndMusicCallIsSilentAndTheGameIsToldOnce) {
    ASSERT_EQ(platform::loadOpenAl(), platform::LoadResult::loaded);
    ASSERT_EQ(platform::al().alcGetCurrentContext(), nullptr);

    // Optionals let both objects be built inside the capture below and still be used after it.
    std::optional<engine::Sound> sound;
    std::optional<engine::Music> music;
    // The capture spans the availability query and both constructors, and the output is compared
    // whole, so a second warning from any of the three would fail the test.
    const support::Captured said = support::captureOutput([&] {
        EXPECT_FALSE(engine::audioAvailable());
        sound.emplace(AudioStream(audioFixture("mono16.wav")), "");
        music.emplace(AudioStream(audioFixture("stereo.ogg")), "");
    });
    EXPECT_EQ(said.out,
              "[AudioEngine] warning: No audio device is open: sound effects and music are silent.\n");

    EXPECT_EQ(sound->alSource(), 0u);
    EXPECT_EQ(sound->alBuffer(), 0u);
    EXPECT_EQ(sound->samples().size(), 4410u) << "the effect is still decoded";
    sound->setLooping(true);
    sound->setVolume(0.5f);
    sound->setPitch(2.0f);
    sound->play(0.65f, 1.0f, omath::vec3(0, 0, 0));
    sound->stop();

    EXPECT_EQ(music->alSource(), 0u);
    music->setLooping(true);
    // NaN as the pitch asks play to keep the current one.
    music->play(0.5f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(music->isPlaying());
    EXPECT_TRUE(engine::playingMusic().empty());
    music->setVolume(1.0f);
    music->pause();
    music->stop();
    engine::stopAllMusic();
}

TEST(AlHandleWithAudio, OwnsOneObjectThatMovesAndIsDeletedOnce) {
    // Declared before the handles, so it is destroyed after them and their OpenAL calls still find
    // a context.
    testing_support::LoopbackAudio audio;
    const platform::OpenAlApi& al = platform::al();
    engine::AlSource source = engine::AlSource::generate();
    // The name is copied out because a moved-from or reset handle reports 0, while the checks must
    // still ask OpenAL about the old object.
    const ALuint name = source.get();
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(al.alIsSource(name));

    engine::AlSource moved(std::move(source));
    EXPECT_EQ(source.get(), 0u);
    EXPECT_FALSE(static_cast<bool>(source));
    EXPECT_EQ(moved.get(), name);

    engine::AlSource assigned = engine::AlSource::generate();
    const ALuint replaced = assigned.get();
    assigned = std::move(moved);
    EXPECT_FALSE(al.alIsSource(replaced)) << "the overwritten source is deleted";
    EXPECT_TRUE(al.alIsSource(name));
    assigned.reset();
    EXPECT_FALSE(al.alIsSource(name));

    const engine::AlBuffer buffer = engine::AlBuffer::generate();
    EXPECT_TRUE(al.alIsBuffer(buffer.get()));
}

}  // namespace
