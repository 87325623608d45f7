/*
 * Puts two decoding libraries behind one pull interface. The constructor offers the bytes to each
 * backend's open(), which answers nullptr for data it does not accept, and keeps the first that
 * succeeds; the public methods then just forward to it. The libsndfile backend lets the library
 * pull bytes through callbacks over a memory cursor. The libxmp backend works the other way round:
 * it renders one block at a time and read() hands that block out across as many calls as it takes.
 * Both count in frames, one sample per channel, and both keep their library handle until
 * destruction.
 */
#include "platform/audio_decoder.hpp"

#include <sndfile.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/error.hpp"
#include "platform/format.hpp"

namespace platform {

namespace {

// What libxmp renders modules at.
constexpr int moduleSampleRate = 44100;
constexpr int moduleChannels = 2;

// libxmp's loader names of the module families the engine accepts; it
// reads many more formats, which stay unrecognised here.
constexpr std::array<std::string_view, 1> xmNames = {"Fast Tracker II"};
constexpr std::array<std::string_view, 3> modNames = {"Amiga Protracker/Compatible", "Soundtracker",
                                                      "Startrekker"};

// Compares whole strings, so a name that merely contains a listed one does not match.
bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The header declares this class publicly so that the file-local backends below can derive from
// it.
class AudioDecoder::Backend {
  public:
    virtual ~Backend() = default;
    virtual AudioFormat format() const noexcept = 0;
    virtual int channels() const noexcept = 0;
    virtual int sampleRate() const noexcept = 0;
    virtual std::int64_t frameCountHint() const noexcept = 0;
    virtual AudioLength length() const noexcept = 0;
    [[nodiscard]] virtual std::size_t read(float* out, std::size_t frames) = 0;
    [[nodiscard]] virtual bool seek(std::int64_t frame) = 0;
};

namespace {

// libsndfile reading from bytes in memory through its virtual I/O.
class SndfileBackend final : public AudioDecoder::Backend {
  public:
    // Every early return destroys the half-built backend, whose destructor closes file_ if it was
    // opened.
    static std::unique_ptr<SndfileBackend> open(std::span<const std::uint8_t> bytes) {
        auto backend = std::make_unique<SndfileBackend>(bytes);
        SF_INFO info{};
        // libsndfile keeps the address of memory_ and passes it to every callback, so the backend
        // must stay where it is: it lives on the heap and cannot be copied.
        backend->file_ = sf_open_virtual(&virtualIo, SFM_READ, &info, &backend->memory_);
        if (backend->file_ == nullptr) return nullptr;
        const std::optional<AudioFormat> format = formatOf(info.format);
        if (!format || info.channels < 1 || info.samplerate < 1) return nullptr;
        backend->format_ = *format;
        backend->channels_ = info.channels;
        backend->sampleRate_ = info.samplerate;
        // libsndfile gives its largest count for a length it cannot tell.
        if (info.frames >= 0 && info.frames != SF_COUNT_MAX) {
            // When the length cannot be told this is skipped, and the defaults remain: 0 frames
            // and AudioLength::unknown.
            backend->frames_ = info.frames;
            backend->length_ = *format == AudioFormat::mp3 ? AudioLength::estimate : AudioLength::exact;
        }
        return backend;
    }

    explicit SndfileBackend(std::span<const std::uint8_t> bytes) { memory_.bytes = bytes; }
    ~SndfileBackend() override {
        if (file_ != nullptr) sf_close(file_);
    }
    SndfileBackend(const SndfileBackend&) = delete;
    SndfileBackend& operator=(const SndfileBackend&) = delete;

    AudioFormat format() const noexcept override { return format_; }
    int channels() const noexcept override { return channels_; }
    int sampleRate() const noexcept override { return sampleRate_; }
    std::int64_t frameCountHint() const noexcept override { return frames_; }
    AudioLength length() const noexcept override { return length_; }

    std::size_t read(float* out, std::size_t frames) override {
        const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
        // A zero or negative count becomes 0, which callers take as the end of the data.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    // sf_seek reports failure as -1, which would equal a requested frame of -1 and look like
    // success, so negative frames are refused before the call.
    bool seek(std::int64_t frame) override { return frame >= 0 && sf_seek(file_, frame, SEEK_SET) == frame; }

  private:
    // The cursor behind the callbacks. position stays between 0 and bytes.size(): seekTo refuses
    // targets outside that range and readBytes never moves past the end.
    struct Memory {
        std::span<const std::uint8_t> bytes;
        sf_count_t position = 0;
    };

    // The type mask selects the container and the submask the codec inside it. Ogg is the one
    // container here that needs both, since it can carry Vorbis, Opus or something else; any other
    // codec in it is refused.
    static std::optional<AudioFormat> formatOf(int format) {
        switch (format & SF_FORMAT_TYPEMASK) {
            case SF_FORMAT_FLAC: return AudioFormat::flac;
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX: return AudioFormat::wav;
            case SF_FORMAT_OGG:
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return AudioFormat::ogg;
                if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return AudioFormat::opus;
                return std::nullopt;
            case SF_FORMAT_MPEG: return AudioFormat::mp3;
            default: return std::nullopt;
        }
    }

    static Memory& memoryOf(void* user) { return *static_cast<Memory*>(user); }
    static sf_count_t size(const Memory& memory) { return static_cast<sf_count_t>(memory.bytes.size()); }

    static sf_count_t length(void* user) { return size(memoryOf(user)); }

    // In 100 bytes, SEEK_END with offset -10 lands on 90. Offset 1 from the end would be 101, so
    // it returns -1 and leaves the position alone. The end itself, 100, is a valid target.
    static sf_count_t seekTo(sf_count_t offset, int whence, void* user) {
        Memory& memory = memoryOf(user);
        sf_count_t base = 0;
        if (whence == SEEK_CUR) base = memory.position;
        if (whence == SEEK_END) base = size(memory);
        const sf_count_t target = base + offset;
        if (target < 0 || target > size(memory)) return -1;
        memory.position = target;
        return target;
    }

    static sf_count_t readBytes(void* destination, sf_count_t count, void* user) {
        Memory& memory = memoryOf(user);
        const sf_count_t available = size(memory) - memory.position;
        // Asked for 50 bytes at position 80 of 100, this takes 20; the next call takes 0, which
        // tells libsndfile that the data has ended.
        const sf_count_t taken = std::clamp<sf_count_t>(count, 0, available);
        if (taken > 0) {
            std::memcpy(destination, memory.bytes.data() + memory.position, static_cast<std::size_t>(taken));
        }
        memory.position += taken;
        return taken;
    }

    // The table needs a write callback, but the stream is opened with SFM_READ, so this one
    // accepts nothing.
    static sf_count_t writeBytes(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return memoryOf(user).position; }

    // Initialised by position, so the order must stay that of SF_VIRTUAL_IO's fields: length,
    // seek, read, write, tell.
    static inline SF_VIRTUAL_IO virtualIo{length, seekTo, readBytes, writeBytes, tell};

    Memory memory_;
    SNDFILE* file_ = nullptr;
    AudioFormat format_ = AudioFormat::unknown;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::int64_t frames_ = 0;
    AudioLength length_ = AudioLength::unknown;
};

// libxmp rendering a module frame by frame into 16-bit stereo, handed out
// as floats. A module ends where its order list would start over.
class XmpBackend final : public AudioDecoder::Backend {
  public:
    static std::unique_ptr<XmpBackend> open(std::span<const std::uint8_t> bytes) {
        // libxmp takes the size as a long, which has 32 bits on Windows, so a larger input is
        // refused before the cast could change its value.
        if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
        const auto size = static_cast<long>(bytes.size());
        xmp_test_info test{};
        // The type name is checked before the module is loaded, so families outside the two lists
        // are turned away without a full load.
        if (xmp_test_module_from_memory(bytes.data(), size, &test) != 0) return nullptr;
        AudioFormat format = AudioFormat::unknown;
        if (isOneOf(test.type, xmNames)) format = AudioFormat::xm;
        if (isOneOf(test.type, modNames)) format = AudioFormat::mod;
        if (format == AudioFormat::unknown) return nullptr;

        auto backend = std::make_unique<XmpBackend>(format);
        if (backend->context_ == nullptr) return nullptr;
        if (xmp_load_module_from_memory(backend->context_, bytes.data(), size) != 0) return nullptr;
        // loaded_ and started_ are set as each stage succeeds, so that the destructor undoes
        // exactly the stages that were reached.
        backend->loaded_ = true;
        // libxmp plays a module without channels as empty frames, for ever
        // when its order list opens with a marker.
        xmp_module_info module{};
        xmp_get_module_info(backend->context_, &module);
        if (module.mod == nullptr || module.mod->chn < 1) {
            // Raises instead of returning nullptr because the format is known by now; the
            // constructor would otherwise report an unrecognized encoding.
            throw Error(platform::format("Cannot decode stream: the %s module has no channels.",
                                         audioFormatName(format)));
        }
        if (xmp_start_player(backend->context_, moduleSampleRate, 0) != 0) return nullptr;
        backend->started_ = true;
        xmp_frame_info info{};
        xmp_get_frame_info(backend->context_, &info);
        // total_time is in milliseconds: 60000 ms gives 60000 × 44100 / 1000 = 2646000 frames. The
        // product before the division, 2646000000, exceeds a 32-bit int, hence the 64-bit operand
        // first.
        backend->frames_ = std::int64_t{std::max(info.total_time, 0)} * moduleSampleRate / 1000;
        return backend;
    }

    explicit XmpBackend(AudioFormat format) : format_(format), context_(xmp_create_context()) {}
    ~XmpBackend() override {
        // Teardown runs in reverse order of setup: player, module, context.
        if (started_) xmp_end_player(context_);
        if (loaded_) xmp_release_module(context_);
        if (context_ != nullptr) xmp_free_context(context_);
    }
    XmpBackend(const XmpBackend&) = delete;
    XmpBackend& operator=(const XmpBackend&) = delete;

    AudioFormat format() const noexcept override { return format_; }
    int channels() const noexcept override { return moduleChannels; }
    int sampleRate() const noexcept override { return moduleSampleRate; }
    std::int64_t frameCountHint() const noexcept override { return frames_; }
    // The replay time libxmp's scan of the order list finds, which is where
    // rendering stops.
    AudioLength length() const noexcept override { return AudioLength::exact; }

    // next_ and frameValues_ count single samples, while frames and written count stereo frames. A
    // new block is rendered only once the current one is used up. With blocks of 1764 values, a
    // request for 1000 frames takes 882 from the first and 118 from the second, leaving next_ at
    // 236 for the following read.
    std::size_t read(float* out, std::size_t frames) override {
        std::size_t written = 0;
        while (written < frames && (next_ < frameValues_ || renderFrame())) {
            const std::size_t taken = std::min((frameValues_ - next_) / moduleChannels, frames - written);
            const std::int16_t* from = frame_ + next_;
            // Dividing by 32768 maps -32768 to -1 and 16384 to 0.5; the largest value, 32767,
            // stays just below 1.
            std::transform(from, from + taken * moduleChannels, out + written * moduleChannels,
                           [](std::int16_t value) { return static_cast<float>(value) / 32768.0f; });
            next_ += taken * moduleChannels;
            written += taken;
        }
        return written;
    }

    // Refuses every position, 0 included; playing a module again takes a new decoder.
    bool seek(std::int64_t) override { return false; }

  private:
    // Fetches the next block for read(). ended_ is never cleared, so once the end is reached later
    // reads return 0 without calling libxmp again.
    [[nodiscard]] bool renderFrame() {
        if (ended_ || xmp_play_frame(context_) != 0) {
            ended_ = true;
            return false;
        }
        xmp_frame_info info{};
        xmp_get_frame_info(context_, &info);
        // A loop count above 0 means this block already belongs to the repeat, so it is dropped
        // unheard.
        if (info.loop_count > 0) {
            ended_ = true;
            return false;
        }
        frame_ = static_cast<const std::int16_t*>(info.buffer);
        const std::size_t frameBytes = moduleChannels * sizeof(std::int16_t);
        // Rounds down to whole stereo frames: 3528 bytes / 4 × 2 = 1764 values. A negative size
        // counts as empty.
        frameValues_ = static_cast<std::size_t>(std::max(info.buffer_size, 0)) / frameBytes * moduleChannels;
        next_ = 0;
        // A read must progress: a frame without samples ends the module.
        if (frameValues_ == 0) ended_ = true;
        return !ended_;
    }

    AudioFormat format_;
    xmp_context context_ = nullptr;
    bool loaded_ = false;
    bool started_ = false;
    bool ended_ = false;
    std::int64_t frames_ = 0;
    // The frame libxmp rendered last, valid until it renders the next one.
    const std::int16_t* frame_ = nullptr;
    std::size_t frameValues_ = 0;
    std::size_t next_ = 0;
};

}  // namespace

std::string_view audioFormatName(AudioFormat format) {
    // There is no default label, so compilers can warn when a new format is missing here.
    switch (format) {
        case AudioFormat::wav: return "wav";
        case AudioFormat::mp3: return "mp3";
        case AudioFormat::flac: return "flac";
        case AudioFormat::ogg: return "ogg";
        case AudioFormat::opus: return "opus";
        case AudioFormat::mod: return "mod";
        case AudioFormat::xm: return "xm";
        case AudioFormat::unknown: break;
    }
    return "unknown";
}

AudioDecoder::AudioDecoder(std::span<const std::uint8_t> bytes) {
    // libsndfile tells FLAC, WAV, Ogg and MP3 apart by their content; modules
    // have weak signatures, so they come last.
    backend_ = SndfileBackend::open(bytes);
    if (!backend_) backend_ = XmpBackend::open(bytes);
    if (!backend_) throw Error("Cannot decode stream: unrecognized encoding.");
}

// Defaulted here rather than in the header because unique_ptr needs the complete Backend to delete
// it.
AudioDecoder::~AudioDecoder() = default;
AudioDecoder::AudioDecoder(AudioDecoder&& other) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&& other) noexcept = default;

// The forwarding calls do not test backend_: the constructor never leaves it null, but a move
// does, so a moved-from decoder may only be assigned to or destroyed.
AudioFormat AudioDecoder::format() const noexcept { return backend_->format(); }
int AudioDecoder::channels() const noexcept { return backend_->channels(); }
int AudioDecoder::sampleRate() const noexcept { return backend_->sampleRate(); }
std::int64_t AudioDecoder::frameCountHint() const noexcept { return backend_->frameCountHint(); }
AudioLength AudioDecoder::length() const noexcept { return backend_->length(); }
std::size_t AudioDecoder::read(float* out, std::size_t frames) { return backend_->read(out, frames); }
bool AudioDecoder::seek(std::int64_t frame) { return backend_->seek(frame); }

}  // namespace platform
