/*
 * Streams a piece through a worker thread: play starts it, runWorker calls streamChunks to keep
 * the source's queue filled, and stop clears the playing flag, joins and then raises what the
 * worker caught. The stream and the stored failure have no lock; they pass between the threads at
 * thread start and at the join, so main-thread code must join before touching them. Started pieces
 * stay listed until stop, which is how stopAllMusic reaches them.
 */
#include "engine/audio/music.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/audio/mixer.hpp"
#include "engine/core/log.hpp"

namespace engine {

namespace {

constexpr std::size_t bufferCount = 4;
// At 48 kHz stereo, 16384 floats are 8192 frames or about 171 ms, so four full buffers hold about
// 0.68 s. The size divides evenly by one and by two channels, so a full chunk ends on a whole
// frame.
constexpr std::size_t chunkSamples = 16384;
constexpr auto pollPeriod = std::chrono::milliseconds(10);
constexpr float initialGain = 0.5f;

std::vector<Music*> playingPieces;

void forget(const Music* music) { std::erase(playingPieces, music); }

void logFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        logger().error("AudioEngine", "Music streaming failed: %s", error.what());
    } catch (...) {
        logger().error("AudioEngine", "Music streaming failed with an unknown exception.");
    }
}

ALint sourceState(ALuint source) {
    ALint state = AL_STOPPED;
    platform::al().alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Stops the source and takes every buffer off its queue when the worker
// leaves, however it leaves: OpenAL refuses to delete a queued buffer.
class QueueRelease {
  public:
    explicit QueueRelease(ALuint source) : source_(source) {}
    ~QueueRelease() {
        const platform::OpenAlApi& al = platform::al();
        // Stopping marks the whole queue as processed, and OpenAL unqueues processed buffers only.
        al.alSourceStop(source_);
        ALint queued = 0;
        al.alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        std::array<ALuint, bufferCount> names{};
        al.alSourceUnqueueBuffers(source_, std::clamp<ALint>(queued, 0, ALint{bufferCount}), names.data());
    }
    QueueRelease(const QueueRelease&) = delete;
    QueueRelease& operator=(const QueueRelease&) = delete;

  private:
    ALuint source_;
};

}  // namespace

// The format name is kept apart from the stream because the worker may replace the stream's
// decoder in rewind while the main thread asks for the name.
Music::Music(AudioStream stream, std::string channel)
    : stream_(std::move(stream)), formatName_(stream_.formatName()), channel_(std::move(channel)) {
    if (!audioAvailable()) return;
    source_ = AlSource::generate();
    platform::al().alSourcef(source_.get(), AL_PITCH, 1.0f);
    platform::al().alSourcef(source_.get(), AL_GAIN, initialGain);
}

Music::~Music() {
    try {
        stop();
    } catch (...) {
        logFailure(std::current_exception());
    }
}

void Music::play(float volume, float pitch) {
    if (!source_ || playing_) return;
    // A worker that reached the end by itself has finished, or is about to.
    joinWorker();
    raiseFailure();
    if (std::isfinite(pitch)) setPitch(pitch);
    if (std::isfinite(volume)) setVolume(volume);
    // Set before the thread starts: a worker that saw false would leave its loop at once.
    playing_ = true;
    try {
        worker_ = std::thread(&Music::runWorker, this);
    } catch (...) {
        playing_ = false;
        throw;
    }
    // A piece that ended by itself is still listed, so playing it again must not add it twice.
    if (std::find(playingPieces.begin(), playingPieces.end(), this) == playingPieces.end()) {
        playingPieces.push_back(this);
    }
}

void Music::stop() {
    playing_ = false;
    // The worker stops the source on its way out; stopping it here as well,
    // only after the join, means that nothing can start it again.
    joinWorker();
    if (source_) platform::al().alSourceStop(source_.get());
    // Comes before raiseFailure, which may throw: the destructor relies on stop having removed the
    // address, or the list would keep a dangling pointer.
    forget(this);
    raiseFailure();
}

void Music::pause() {
    if (source_) platform::al().alSourcePause(source_.get());
}

void Music::setPitch(float pitch) {
    if (source_) platform::al().alSourcef(source_.get(), AL_PITCH, pitch);
}

void Music::setVolume(float volume) {
    if (source_) platform::al().alSourcef(source_.get(), AL_GAIN, channelVolume(channel_) * volume);
}

void Music::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

void Music::raiseFailure() {
    // Clearing the failure as it is raised reports it once and lets the next play start.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Music::runWorker() noexcept {
    try {
        streamChunks();
        // The next play starts from the beginning.
        stream_.rewind();
    } catch (...) {
        // An exception that left the thread function would terminate the program, so it waits here
        // for the main thread.
        failure_ = std::current_exception();
    }
    playing_ = false;
}

void Music::streamChunks() {
    const platform::OpenAlApi& al = platform::al();
    const ALuint source = source_.get();
    const ALenum format = stream_.alFormat();
    const ALsizei rate = stream_.sampleRate();
    std::vector<float> chunk(chunkSamples);
    std::array<AlBuffer, bufferCount> buffers;
    for (AlBuffer& buffer : buffers) buffer = AlBuffer::generate();
    // Declared after the buffers and so destroyed before them: the queue is empty by the time they
    // are deleted.
    const QueueRelease release(source);

    // Queues the next chunk into the buffer; false at the end of a stream
    // that does not loop (or of an empty one).
    const auto refill = [&](ALuint buffer) {
        std::int64_t samples = stream_.readSamples(chunk);
        // The last chunk may be short and is queued as it is; the read after it gives 0 and leads
        // here. There is a single retry, so a looping stream with no samples ends instead of
        // spinning.
        if (samples <= 0 && looping_) {
            stream_.rewind();
            samples = stream_.readSamples(chunk);
        }
        if (samples <= 0) return false;
        al.alBufferData(buffer, format, chunk.data(),
                        static_cast<ALsizei>(static_cast<std::size_t>(samples) * sizeof(float)), rate);
        al.alSourceQueueBuffers(source, 1, &buffer);
        return true;
    };

    bool ended = false;
    for (const AlBuffer& buffer : buffers) {
        if (!refill(buffer.get())) {
            ended = true;
            break;
        }
    }
    al.alSourcePlay(source);
    while (playing_) {
        ALint processed = 0;
        al.alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        al.alGetError();
        for (; processed > 0; --processed) {
            ALuint buffer = 0;
            al.alSourceUnqueueBuffers(source, 1, &buffer);
            // Once the end is reached, played buffers come off without a refill and the queue
            // drains.
            if (!ended && !refill(buffer)) ended = true;
        }
        ALint state = sourceState(source);
        // Waiting here keeps a paused source from being taken for an underrun and restarted below.
        // The flag is tested too, so stop can end a paused piece.
        while (state == AL_PAUSED && playing_) {
            std::this_thread::sleep_for(pollPeriod);
            state = sourceState(source);
        }
        if (!playing_) break;
        if (state != AL_PLAYING) {
            // At the end the queue has played out; before it, the source ran dry.
            if (ended) break;
            al.alSourcePlay(source);
        }
        std::this_thread::sleep_for(pollPeriod);
    }
}

std::span<Music* const> playingMusic() { return playingPieces; }

void stopAllMusic() {
    // A copy, because stop erases the piece from the list being walked.
    const std::vector<Music*> pieces = playingPieces;
    for (Music* music : pieces) {
        try {
            music->stop();
        } catch (...) {
            logFailure(std::current_exception());
        }
    }
    playingPieces.clear();
}

}  // namespace engine
