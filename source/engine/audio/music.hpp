// Music streamed from an audio stream: a worker thread per playing piece
// decodes chunks into four OpenAL buffers queued on one source, refills
// them as they play, loops at the end when asked to and restarts the source
// after an underrun. Without an audio device a piece never starts.
// Depends on the audio stream, the mixer's channel volumes and OpenAL.
#pragma once

#include <atomic>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "engine/audio/device.hpp"
#include "engine/audio/stream.hpp"

namespace engine {

// The operations belong to the main thread. While a piece plays, its stream
// belongs to its worker; the playing and looping flags are the only state
// the two threads share. The worker and the list of playing pieces refer to
// a piece by its address, so a Music neither copies nor moves.
class Music {
  public:
    // The source starts with pitch 1 and gain 0.5.
    Music(AudioStream stream, std::string channel);
    // Stops the piece; a failure of its worker is logged.
    ~Music();
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    // Starts streaming from the beginning unless the piece is playing. A
    // finite pitch sets the pitch, a finite volume the gain (times the
    // channel's volume); NaN keeps either as it is. Raises the failure of a
    // worker that ended by itself since the last play.
    void play(float volume, float pitch);
    // Ends the worker and stops the source; the next play starts from the
    // beginning. Raises the exception that ended the worker, if one did.
    void stop();
    void pause();
    void setPitch(float pitch);
    // The gain becomes the channel's volume times this volume.
    void setVolume(float volume);
    // Read by the worker when it reaches the end of the stream.
    void setLooping(bool on) noexcept { looping_ = on; }
    // Stores the channel; the gain is kept until the next setVolume or play.
    void setChannel(std::string name) { channel_ = std::move(name); }

    // True from play until stop, or until a piece that does not loop has
    // played out its last buffer.
    bool isPlaying() const noexcept { return playing_; }
    std::string_view formatName() const noexcept { return formatName_; }
    const std::string& channel() const noexcept { return channel_; }
    // The OpenAL source, 0 without an audio device.
    ALuint alSource() const noexcept { return source_.get(); }

  private:
    void runWorker() noexcept;
    void streamChunks();
    void joinWorker();
    // Only after joinWorker: the failure is the finished worker's.
    void raiseFailure();

    AudioStream stream_;
    std::string_view formatName_;
    AlSource source_;
    std::string channel_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> looping_{false};
    std::thread worker_;
    // Set by the worker before it ends, read by the main thread after the join.
    std::exception_ptr failure_;
};

// The pieces whose worker was started and that were not stopped since,
// each once. Main thread only.
std::span<Music* const> playingMusic();
// Stops every piece in playingMusic (also joining the workers of pieces that
// ended by themselves) and empties it; failures are logged, and the other
// pieces still stop.
void stopAllMusic();

}  // namespace engine
