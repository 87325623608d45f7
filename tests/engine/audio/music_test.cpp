/*
 * Plays streamed music on two kinds of device and measures the sound that comes out. On the
 * loopback device the tests render the mix themselves; on OpenAL Soft's wave writer the mix runs
 * in real time into a scratch file that is parsed afterwards. Each playing piece has a worker
 * thread that feeds its source, so tests wait for the source to start before they render, and poll
 * for whatever the worker does in its own time. Playing pieces and channel volumes are shared by
 * the whole program, so the fixture clears both after each test.
 */
#include "engine/audio/music.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio/mixer.hpp"
#include "engine/core/error.hpp"
#include "platform/file.hpp"
#include "support/audio_context.hpp"
#include "support/capture.hpp"
#include "support/environment.hpp"
#include "support/threads.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(audio, threads);

namespace {

namespace fs = std::filesystem;
using engine::AudioStream;
using engine::Music;
using testing_support::audioFixture;
using testing_support::sourceFloat;
using testing_support::sourceInt;
using testing_support::threadCount;
using testing_support::waitFor;

// NaN as a volume or pitch leaves that value as it was; a real number replaces it.
constexpr float keep = std::numeric_limits<float>::quiet_NaN();
// Counted in frames: 220 / 44100 Hz is 4.99 ms. Used as the window length when looking for gaps.
constexpr std::size_t fiveMilliseconds = 220;

// The process id keeps test programs that run side by side apart, while calls within one process
// give the same path, so the configuration, the device and the reader agree on the file.
fs::path scratchFile(const char* extension) {
    return fs::temp_directory_path() / ("om_music_test_" + std::to_string(::getpid()) + extension);
}

// The default device of this program is OpenAL Soft's wave writer, chosen
// before the library loads; the loopback devices of the other tests do not
// depend on it.
const struct WaveDevice {
    WaveDevice() {
        // The unnamed stream is closed at the end of this statement, so the configuration is
        // complete on disk before the environment points to it.
        std::ofstream(scratchFile(".conf"))
            << "[general]\ndrivers=wave\n[wave]\nfile=" << scratchFile(".wav").string() << "\n";
        testing_support::setEnvironment("ALSOFT_CONF", scratchFile(".conf").string().c_str());
        testing_support::setEnvironment("ALSOFT_DRIVERS", "wave");
    }
    // Runs when the program exits. Removing a file that does not exist is no error, so this also
    // works when no test opened the wave device.
    ~WaveDevice() {
        fs::remove(scratchFile(".conf"));
        fs::remove(scratchFile(".wav"));
    }
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;
} waveDevice;

// OpenAL hands out small buffer names; counting the live ones shows whether
// a worker's buffers were really deleted.
std::size_t buffersInUse() {
    // Names above 1024 are not seen, so the result is meant for comparing a count before with a
    // count after, not as an absolute number.
    std::size_t count = 0;
    for (ALuint name = 1; name <= 1024; ++name)
        if (platform::al().alIsBuffer(name)) ++count;
    return count;
}

std::unique_ptr<Music> piece(const char* file, const char* channel = "") {
    return std::make_unique<Music>(AudioStream(audioFixture(file)), channel);
}

bool isPlayingSource(const Music& music) {
    return sourceInt(music.alSource(), AL_SOURCE_STATE) == AL_PLAYING;
}

// The mix is interleaved stereo, so n frames are 2n floats. Taking channel 0 leaves one float per
// frame, and sizes and offsets can then be given in frames.
std::vector<float> left(const std::vector<float>& mix) { return testing_support::channelOf(mix, 2, 0); }

class MusicWithAudio : public testing::Test {
  protected:
    // Fixture members are destroyed after this runs, so any worker still going is stopped while
    // its OpenAL context exists. Without the reset, a channel volume set by one test would scale
    // the gains of the next.
    void TearDown() override {
        engine::stopAllMusic();
        engine::resetVolumes();
    }

    // Waits for the worker to start the source, then renders while it streams.
    std::vector<float> renderPlaying(const Music& music, std::size_t frames) {
        // Rendering before the worker has started the source would put silence at the front of the
        // mix, and the gap and amplitude checks would fail for no fault of the stream.
        EXPECT_TRUE(waitFor([&] { return isPlayingSource(music); })) << "the source never started";
        return testing_support::renderStreaming(audio, music.alSource(), frames);
    }

    testing_support::LoopbackAudio audio;
};

// One second of 440 Hz stereo Ogg Vorbis at amplitude 0.5, streamed 3.5 s:
// about 19 chunks, across the loop point three times.
TEST_F(MusicWithAudio, ALoopingPieceStreamsAcrossItsEndWithoutAGap) {
    // Taken before the piece exists, so the later counts show just what playing adds and what stop
    // gives back.
    const std::size_t buffersBefore = buffersInUse();
    const auto music = piece("stereo.ogg");
    music->setLooping(true);
    music->play(1.0f, keep);
    const std::vector<float> mix = renderPlaying(*music, 44100 * 7 / 2);
    const std::vector<float> signal = left(mix);
    // The search returns the signal's size when no window is quiet, so equality means that no gap
    // was found. The limit of 0.2 lies well below the tone's amplitude of 0.5.
    EXPECT_EQ(testing_support::firstQuietWindow(signal, fiveMilliseconds, 0.2), signal.size())
        << "a gap in the mix";
    EXPECT_NEAR(testing_support::crossingFrequency(signal), 440, 2);
    EXPECT_NEAR(testing_support::toneAmplitude(signal, 440), 0.5, 0.05);
    EXPECT_TRUE(music->isPlaying());

    // Streaming uses four buffers. OpenAL refuses to delete a buffer that is still queued on a
    // source, so stop has to empty the queue first; the checks below look at both the queue and
    // the buffer count.
    EXPECT_EQ(buffersInUse(), buffersBefore + 4);
    music->stop();
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(sourceInt(music->alSource(), AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(sourceInt(music->alSource(), AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(buffersInUse(), buffersBefore) << "the worker's buffers are deleted";
    EXPECT_EQ(testing_support::peak(audio.renderAfterStop(4410)), 0.0f) << "sound after stop";
}

TEST_F(MusicWithAudio, PlayingTwiceStartsOneWorker) {
    const std::size_t before = threadCount();
    const auto music = piece("stereo.ogg");
    music->setLooping(true);
    music->play(1.0f, keep);
    // A play on a piece that is already streaming must neither add a thread nor list the piece a
    // second time.
    music->play(1.0f, keep);
    EXPECT_EQ(threadCount(), before + 1);
    ASSERT_EQ(engine::playingMusic().size(), 1u);
    EXPECT_EQ(engine::playingMusic()[0], music.get());

    music->stop();
    // A joined thread can stay listed for a moment while the kernel reaps it.
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; }));
    EXPECT_TRUE(engine::playingMusic().empty());
}

TEST_F(MusicWithAudio, StoppingAPieceThatNeverPlayedLeavesTheOthersPlaying) {
    const auto playing = piece("stereo.ogg");
    const auto idle = piece("stereo.flac");
    playing->setLooping(true);
    playing->play(1.0f, keep);
    idle->stop();
    EXPECT_FALSE(idle->isPlaying());
    ASSERT_EQ(engine::playingMusic().size(), 1u);
    EXPECT_EQ(engine::playingMusic()[0], playing.get());
    EXPECT_TRUE(playing->isPlaying());
}

TEST_F(MusicWithAudio, PitchAndGainFollowPlayAndTheChannelVolume) {
    engine::setChannelVolume("bgm", 0.5f);
    const auto main = piece("stereo.ogg");
    const auto bgm = piece("stereo.ogg", "bgm");
    // A new piece starts at gain 0.5 before any play, although the unnamed channel is at full
    // volume.
    EXPECT_FLOAT_EQ(sourceFloat(main->alSource(), AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(main->alSource(), AL_PITCH), 1.0f);

    // The rows run in order and build on each other. The second gives bgm a gain of 0.8 * 0.5 =
    // 0.4 and a pitch of 1.25; the third passes NaN for both and must find the same 0.4 and 1.25,
    // even though the piece was stopped in between. The rows for main show that the volume of bgm
    // does not reach it.
    const struct {
        Music* music;
        float volume;
        float pitch;
        float gain;
        float expectedPitch;
    } cases[] = {
        {main.get(), 0.5f, keep, 0.5f, 1.0f},
        {bgm.get(), 0.8f, 1.25f, 0.4f, 1.25f},
        {bgm.get(), keep, keep, 0.4f, 1.25f},
        {main.get(), 1.0f, 0.5f, 1.0f, 0.5f},
    };
    for (const auto& c : cases) {
        c.music->play(c.volume, c.pitch);
        EXPECT_FLOAT_EQ(sourceFloat(c.music->alSource(), AL_GAIN), c.gain) << c.music->channel();
        EXPECT_FLOAT_EQ(sourceFloat(c.music->alSource(), AL_PITCH), c.expectedPitch) << c.music->channel();
        c.music->stop();
    }
    // The new volume reaches the source at once, though the piece is stopped: 1.0 * 0.5 = 0.5.
    bgm->setVolume(1.0f);
    EXPECT_FLOAT_EQ(sourceFloat(bgm->alSource(), AL_GAIN), 0.5f);
}

TEST_F(MusicWithAudio, TheChannelVolumeScalesTheMix) {
    // Each call plays a fresh piece for half a second and stops it before returning, so the two
    // measurements never sound together.
    const auto measure = [&](const char* channel) {
        const auto music = piece("stereo.ogg", channel);
        music->play(1.0f, keep);
        const std::vector<float> mix = renderPlaying(*music, 22050);
        music->stop();
        return testing_support::toneAmplitude(left(mix), 440);
    };
    engine::setChannelVolume("quiet", 0.25f);
    const double full = measure("");
    // Guards the division below: a silent reference would make the ratio meaningless. Dividing by
    // the full-volume result cancels whatever scale the mixer applies to both.
    EXPECT_GT(full, 0.4);
    EXPECT_NEAR(measure("quiet") / full, 0.25, 0.01);
}

// Half a second of stereo FLAC (22050 frames, three chunks) that does not loop.
TEST_F(MusicWithAudio, APieceThatDoesNotLoopPlaysOutEndsAndCanPlayAgain) {
    const std::size_t before = threadCount();
    const auto music = piece("stereo.flac");
    for (int round = 0; round < 2; ++round) {
        music->play(1.0f, keep);
        // Renders 8820 frames (0.2 s) more than the piece holds, so that the silence after its end
        // is in the signal too.
        const std::vector<float> signal = left(renderPlaying(*music, 22050 + 8820));
        EXPECT_TRUE(testing_support::playsWholeThenEnds(signal, 22050, 441, 0.1))
            << "round " << round << ": the whole piece, then silence";
        // The worker notices the end in its own time, so this is polled instead of checked at
        // once.
        EXPECT_TRUE(waitFor([&] { return !music->isPlaying(); })) << "round " << round;
        // A piece that has played out stays listed until it is stopped. In the second round the
        // size of 1 also shows that replaying it did not add a second entry.
        ASSERT_EQ(engine::playingMusic().size(), 1u) << "round " << round;
        EXPECT_EQ(engine::playingMusic()[0], music.get());
    }
    engine::stopAllMusic();
    EXPECT_TRUE(engine::playingMusic().empty());
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; })) << "every worker is joined";
}

TEST_F(MusicWithAudio, PlayingAgainAfterStopStartsFromTheBeginning) {
    // Seekable and reopened streams alike.
    for (const char* file : {"stereo.flac", "stereo.ogg"}) {
        const auto music = piece(file);
        music->play(1.0f, keep);
        // Renders 17640 frames, more than twice what is compared, so the stream is well past its
        // beginning when it is stopped and a missing rewind would show.
        const std::vector<float> first = renderPlaying(*music, 8820 * 2);
        music->stop();
        music->play(1.0f, keep);
        const std::vector<float> again = renderPlaying(*music, 8192);
        music->stop();
        ASSERT_EQ(again.size(), 2u * 8192);
        // Past where the first play may still fade out under the second.
        for (std::size_t i = 2 * testing_support::stopTailFrames; i < again.size(); ++i) {
            ASSERT_NEAR(again[i], first[i], 1e-6) << file << " sample " << i;
        }
    }
}

TEST_F(MusicWithAudio, ASourceThatRanDryIsStartedAgain) {
    const auto music = piece("stereo.ogg");
    music->setLooping(true);
    music->play(1.0f, keep);
    renderPlaying(*music, 4096);
    // What an underrun leaves: a stopped source with every buffer played.
    platform::al().alSourceStop(music->alSource());
    // Restarting is the worker's job, so the test only waits and does not call play again.
    EXPECT_TRUE(waitFor([&] { return isPlayingSource(*music); })) << "the worker did not restart it";
    const std::vector<float> signal = left(renderPlaying(*music, 22050));
    EXPECT_EQ(testing_support::firstQuietWindow(signal, fiveMilliseconds, 0.2), signal.size());
}

TEST_F(MusicWithAudio, APausedPieceStaysSilentUntilStopped) {
    const auto music = piece("stereo.ogg");
    music->setLooping(true);
    music->play(1.0f, keep);
    renderPlaying(*music, 4096);
    music->pause();
    // Play does not resume a paused piece. It stays silent and yet counts as playing until stop is
    // called.
    music->play(1.0f, keep);
    EXPECT_EQ(testing_support::peak(audio.renderAfterStop(22050)), 0.0f);
    EXPECT_TRUE(music->isPlaying());
    music->stop();
    EXPECT_FALSE(music->isPlaying());
    EXPECT_TRUE(engine::playingMusic().empty());
}

TEST_F(MusicWithAudio, AFailureOfTheWorkerIsRaisedOnceByStopOrPlayOrLoggedAtDestruction) {
    const platform::OpenAlApi& al = platform::al();
    ALCcontext* const context = al.alcGetCurrentContext();
    const auto failWhilePlaying = [&](Music& music) {
        // Without a current context the worker gets no buffers.
        al.alcMakeContextCurrent(nullptr);
        // Play itself succeeds, since the failure happens later on the worker's thread and is kept
        // for the next call that can report it.
        music.play(1.0f, keep);
        // The context may come back only after the worker has ended; restored earlier, it could
        // let the worker get its buffers after all.
        EXPECT_TRUE(waitFor([&] { return !music.isPlaying(); }));
        al.alcMakeContextCurrent(context);
    };
    // The exact text shows that the worker's own error came through. An exception of another type
    // is not caught here and fails the test.
    const auto expectFailure = [](const auto& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " did not raise the worker's failure";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), "OpenAL could not create a buffer.") << what;
        }
    };

    const auto music = piece("stereo.ogg");
    failWhilePlaying(*music);
    expectFailure([&] { music->stop(); }, "stop");
    EXPECT_TRUE(engine::playingMusic().empty());
    EXPECT_NO_THROW(music->stop()) << "a failure is raised once";

    failWhilePlaying(*music);
    // This play spends itself on reporting the old failure and starts nothing, which is why the
    // piece is not playing afterwards and a second play is needed.
    expectFailure([&] { music->play(1.0f, keep); }, "play");
    EXPECT_FALSE(music->isPlaying());
    music->play(1.0f, keep);
    EXPECT_TRUE(music->isPlaying()) << "the next play starts";
    music->stop();

    auto destroyed = piece("stereo.ogg");
    failWhilePlaying(*destroyed);
    // A destructor cannot usefully throw, so a failure nobody has collected goes to the error
    // output instead.
    const support::Captured said = support::captureOutput([&] { destroyed.reset(); });
    EXPECT_EQ(said.err, "[AudioEngine] error: Music streaming failed: OpenAL could not create a buffer.\n");
    EXPECT_TRUE(engine::playingMusic().empty());
}

// Under ThreadSanitizer (OM_TSAN) this is the race check of the worker.
TEST_F(MusicWithAudio, PlayStopAndReplayWhileTheWorkerStreams) {
    const auto music = piece("stereo.ogg");
    // The settings repeat after 12 rounds, so 24 rounds run each combination twice. Round 3, for
    // example, does not loop, renders 4096 frames and pauses before stop; round 7 does the same
    // with 8192 frames. At most 12288 frames are rendered per round, short of the piece's 44100,
    // so stop meets a worker that is still streaming.
    for (std::size_t round = 0; round < 24; ++round) {
        music->setLooping(round % 2 == 0);
        music->play(1.0f, keep);
        renderPlaying(*music, 4096 * (1 + round % 3));
        music->setVolume(0.75f);
        music->setPitch(1.0f);
        if (round % 4 == 3) music->pause();
        music->stop();
        ASSERT_FALSE(music->isPlaying()) << "round " << round;
        ASSERT_EQ(testing_support::peak(audio.renderAfterStop(1024)), 0.0f)
            << "sound after stop, round " << round;
    }
    EXPECT_TRUE(engine::playingMusic().empty());
}

// The wave writer of OpenAL Soft: 32-bit float frames in a WAV file.
std::vector<float> readWaveMix(const fs::path& path, int& channels) {
    const platform::Bytes bytes = platform::readFile(path);
    // Reads four bytes as a little-endian number, the byte order of WAV files, whatever the order
    // of the machine.
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        return value;
    };
    std::vector<float> samples;
    // Chunks follow the 12-byte RIFF header, each with a 4-byte id and a 4-byte size before its
    // content. The condition ensures that both can be read.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        // Cut to the bytes that remain, so a size field larger than the file cannot lead the copy
        // past its end. The subtraction cannot wrap, because the loop condition holds at + 8
        // within the file.
        const std::size_t size = std::min<std::size_t>(word(at + 4), bytes.size() - at - 8);
        // The channel count is the second 16-bit field of the content, at offset 8 + 2. Its low
        // byte is enough for counts below 256.
        if (id == "fmt ") channels = bytes[at + 10];
        if (id == "data") {
            samples.resize(size / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * sizeof(float));
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 12 is followed by the next
        // at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Waits until the wave writer has put `seconds` of mixed frames into its file
// beyond the `from` bytes it held before: it writes as the device plays, in
// real time, so the file's size is the device's clock.
std::uintmax_t waitForWaveFrames(const fs::path& path, std::uintmax_t from, double seconds, ALCint rate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // For 1.5 s at a rate of 44100 this is 66150 frames; in stereo floats the file must then grow
    // by 66150 * 2 * 4 = 529200 bytes.
    const auto frames = static_cast<std::uintmax_t>(seconds * rate);
    for (;;) {
        // With an error code, a file that does not exist yet is simply tried again instead of
        // raising an exception.
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        // The header, written first, names the channels of its 32-bit float frames.
        if (!error && size >= 24) {
            char header[24] = {};
            std::ifstream(path, std::ios::binary).read(header, sizeof header);
            // Offset 22 is the same field that readWaveMix reads: the first chunk starts at 12 and
            // the count lies 10 bytes into it. The cast to unsigned char keeps a high byte from
            // turning into a huge number.
            const auto channels = static_cast<std::uintmax_t>(static_cast<unsigned char>(header[22]));
            if (size >= from + frames * channels * sizeof(float)) return size;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the wave writer wrote no " << seconds << " s of frames within a minute";
            return size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(MusicOnTheWaveDevice, StreamsInRealTimeAndFallsSilentAfterStop) {
    ASSERT_EQ(platform::loadOpenAl(), platform::LoadResult::loaded);
    const platform::OpenAlApi& al = platform::al();
    // A null name opens the default device, which the environment set up by waveDevice makes the
    // wave writer.
    ALCdevice* const device = al.alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    ALCcontext* const context = al.alcCreateContext(device, nullptr);
    ASSERT_TRUE(al.alcMakeContextCurrent(context));
    ALCint rate = 0;
    al.alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    {
        // The inner scope destroys the piece, with its source and worker, before the context it
        // uses is torn down.
        const auto music = piece("stereo.ogg");
        music->setLooping(true);
        music->play(1.0f, keep);
        // The size returned marks where the file stood while the tone played; the wait after stop
        // counts its half second from there.
        const std::uintmax_t played = waitForWaveFrames(scratchFile(".wav"), 0, 1.5, rate);
        EXPECT_TRUE(music->isPlaying());
        music->stop();
        waitForWaveFrames(scratchFile(".wav"), played, 0.5, rate);
    }
    // A context has to be released before it is destroyed, and destroyed before its device is
    // closed. The file is read only after that, when the device no longer writes to it.
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);

    int channels = 0;
    const std::vector<float> mix = readWaveMix(scratchFile(".wav"), channels);
    ASSERT_GT(channels, 0);
    const std::vector<float> signal = testing_support::channelOf(mix, channels, 0);
    const auto second = static_cast<std::size_t>(rate);
    ASSERT_GT(signal.size(), 3 * second / 2);
    double loudest = 0;
    // Half-second windows move on by a tenth of a second: at 44100 Hz, 22050 frames in steps of
    // 4410. The file may begin with silence from before the source started and ends with silence
    // after stop, so only the loudest window tells whether the tone was there.
    for (std::size_t start = 0; start + second / 2 <= signal.size(); start += second / 10) {
        loudest = std::max(
            loudest, testing_support::toneAmplitude(std::span(signal).subspan(start, second / 2), 440, rate));
    }
    EXPECT_GT(loudest, 0.3) << "the tone in the mix";
    EXPECT_EQ(testing_support::peak(std::span(signal).last(second / 5)), 0.0f) << "sound after stop";
}

}  // namespace
