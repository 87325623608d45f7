// Audio: decoding the fixtures through AudioStream against the bare decoder
// libraries on the same bytes, and the CPU share of the music worker while
// it streams to a device that plays in real time (OpenAL Soft's null
// backend). Run in a Release build.
//
// WavReadAll/<shape> decodes WAVs that sox makes at start, whole, through
// AudioStream::readAll and through libsndfile alone side by side (see
// paired.hpp): mono and stereo, 16-bit and 32-bit float, a quarter of a
// second (a sound effect) and half a minute.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/music.hpp"
#include "engine/audio/stream.hpp"
#include "paired.hpp"
#include "platform/file.hpp"
#include "platform/openal.hpp"
#include "support/audio_signal.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

const char* const sampleFiles[] = {"mono16.wav",  "one_second.wav", "stereo_float.wav",
                                   "stereo.flac", "stereo.ogg",     "mono.mp3"};
const char* const moduleFiles[] = {"tone.xm", "tone.mod", "song.xm", "song.mod"};

// The cursor behind the callbacks below, handed to libsndfile as the user pointer. It borrows the
// bytes, so both must outlive the open SNDFILE.
struct MemoryFile {
    const platform::Bytes* bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes->size());
}

// A whence other than SEEK_SET or SEEK_CUR counts from the end: with 1,000 bytes, an offset of
// -128 lands on 872.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.at : memoryLength(user);
    file.at = base + offset;
    return file.at;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    // Near the end the read is cut short: at 900 of 1,000 bytes, a request for 256 yields 100. A
    // cursor beyond the end makes the difference negative, which becomes 0 and reads as end of
    // file.
    const sf_count_t taken = std::max<sf_count_t>(0, std::min(count, memoryLength(user) - file.at));
    std::memcpy(out, file.bytes->data() + file.at, static_cast<std::size_t>(taken));
    file.at += taken;
    return taken;
}

// Fills the write slot of the callback table; the sound is opened with SFM_READ.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// Music reads chunks of this many samples; a sound reads everything.
constexpr std::size_t chunkSamples = 16384;

// The bare libraries decode into one reused chunk; with `keep` they also
// collect every sample, as AudioStream::readAll does: libsndfile at its
// best, the announced frames in one read straight into storage of that size
// that nothing fills first (then to the real end, for formats whose count
// is an estimate).
std::size_t bareSndfileDecode(const platform::Bytes& bytes, bool keep) {
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile file{&bytes};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    const auto channels = static_cast<std::size_t>(info.channels);
    static std::vector<float> chunk(chunkSamples);
    std::unique_ptr<float[]> announced;
    std::vector<float> rest;
    std::size_t samples = 0;
    if (keep && info.frames > 0 && info.frames != SF_COUNT_MAX) {
        announced = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(info.frames) * channels);
        samples = static_cast<std::size_t>(sf_readf_float(sound, announced.get(), info.frames)) * channels;
        benchmark::DoNotOptimize(announced.get());
    }
    while (const sf_count_t frames =
               sf_readf_float(sound, chunk.data(), static_cast<sf_count_t>(chunkSamples / channels))) {
        const std::size_t read = static_cast<std::size_t>(frames) * channels;
        if (keep) rest.insert(rest.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
        samples += read;
        benchmark::DoNotOptimize(chunk.data());
    }
    benchmark::DoNotOptimize(rest.data());
    sf_close(sound);
    return samples;
}

// libxmp renders 16-bit samples; converted to floats, as every float
// consumer has to, the output is the same as AudioStream's.
std::size_t bareXmpDecode(const platform::Bytes& bytes, bool keep) {
    xmp_context context = xmp_create_context();
    xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size()));
    // Format 0 is libxmp's default of signed 16-bit interleaved stereo; the cast of the buffer and
    // the factor 2 in the reservation depend on it.
    xmp_start_player(context, 44100, 0);
    xmp_frame_info info{};
    std::vector<float> chunk;
    std::vector<float> all;
    if (keep) {
        xmp_get_frame_info(context, &info);
        // total_time is in milliseconds and 44,100 Hz is 441 / 10 frames per millisecond, with two
        // samples each: 10,000 ms reserves 882,000 samples. Multiplying before dividing keeps the
        // fraction.
        all.reserve(static_cast<std::size_t>(info.total_time) * 441 / 10 * 2);
    }
    std::size_t samples = 0;
    while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        // A module would otherwise start over without end. The first frame of the second pass is
        // dropped, so the piece is counted once.
        if (info.loop_count > 0) break;
        const auto* frame = static_cast<const std::int16_t*>(info.buffer);
        // buffer_size is in bytes: 3,528 bytes are 1,764 samples, or 882 stereo frames.
        const std::size_t count = static_cast<std::size_t>(info.buffer_size) / sizeof(std::int16_t);
        std::vector<float>& out = keep ? all : chunk;
        // With keep, each frame is appended to what came before; without it, the chunk is
        // overwritten from 0 and its capacity reused.
        const std::size_t start = keep ? out.size() : 0;
        out.resize(start + count);
        std::transform(frame, frame + count, out.begin() + static_cast<std::ptrdiff_t>(start),
                       [](std::int16_t value) { return static_cast<float>(value) / 32768.0f; });
        samples += count;
        benchmark::DoNotOptimize(out.data());
    }
    // Teardown mirrors the setup: player, module, context.
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return samples;
}

std::size_t streamDecode(const platform::Bytes& bytes, bool keep) {
    engine::AudioStream stream{platform::Bytes(bytes)};
    if (keep) {
        const engine::Samples samples = stream.readAll();
        benchmark::DoNotOptimize(samples.data());
        return samples.size();
    }
    std::vector<float> chunk(chunkSamples);
    std::size_t samples = 0;
    while (const std::int64_t read = stream.readSamples(chunk)) {
        samples += static_cast<std::size_t>(read);
        benchmark::DoNotOptimize(chunk.data());
    }
    return samples;
}

using Decode = std::size_t (*)(const platform::Bytes& bytes, bool keep);

void measureDecode(benchmark::State& state, const char* file, Decode decode, bool keep) {
    // Loaded before the loop, so disk access is not timed.
    const platform::Bytes bytes = testing_support::audioFixture(file);
    std::size_t samples = 0;
    for (auto _ : state) samples += decode(bytes, keep);
    // The sum runs over all iterations, which makes the reported rate samples per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}

void registerDecode(const char* file, const char* library, Decode bare) {
    for (const bool keep : {false, true}) {
        const std::string way = keep ? "ReadAll/" : "Chunks/";
        benchmark::RegisterBenchmark((way + "AudioStream/" + file).c_str(), [=](benchmark::State& s) {
            measureDecode(s, file, streamDecode, keep);
        });
        benchmark::RegisterBenchmark((way + library + "/" + file).c_str(),
                                     [=](benchmark::State& s) { measureDecode(s, file, bare, keep); });
    }
}

void registerDecodes() {
    for (const char* file : sampleFiles) registerDecode(file, "libsndfile", bareSndfileDecode);
    for (const char* file : moduleFiles) registerDecode(file, "libxmp", bareXmpDecode);
}

// A WAV kind: channels, sox's sample encoding and bits, seconds.
struct WavShape {
    const char* file;
    int channels;
    const char* encoding;
    int bits;
    double seconds;
};

const WavShape wavShapes[] = {
    {"mono16_short.wav", 1, "signed-integer", 16, 0.25},
    {"stereo16_short.wav", 2, "signed-integer", 16, 0.25},
    {"mono_float_short.wav", 1, "floating-point", 32, 0.25},
    {"stereo_float_short.wav", 2, "floating-point", 32, 0.25},
    {"mono16_long.wav", 1, "signed-integer", 16, 30},
    {"stereo16_long.wav", 2, "signed-integer", 16, 30},
    {"mono_float_long.wav", 1, "floating-point", 32, 30},
    {"stereo_float_long.wav", 2, "floating-point", 32, 30},
};

struct Sounds {
    Sounds() {
        for (const WavShape& shape : wavShapes) {
            const std::string command = "sox -n -r 44100 -c " + std::to_string(shape.channels) + " -e " +
                                        shape.encoding + " -b " + std::to_string(shape.bits) + " " +
                                        (scratch / shape.file).string() + " synth " +
                                        std::to_string(shape.seconds) + " sine 440 gain -6";
            if (std::system(command.c_str()) != 0) std::abort();
        }
    }

    support::ScratchDirectory scratch;
};

const Sounds& sounds() {
    static const Sounds made;
    return made;
}

// The stream gets its own copy of the bytes before the clock starts, as it
// gets them from a package in the game.
void readAllAgainstLibsndfile(benchmark::State& state, const char* file) {
    const platform::Bytes bytes = platform::readFile(sounds().scratch / file);
    bench::Paired paired(state);
    for (auto _ : state) {
        platform::Bytes copy = bytes;
        paired.iteration(
            [&] {
                engine::AudioStream stream{std::move(copy)};
                const engine::Samples samples = stream.readAll();
                benchmark::DoNotOptimize(samples.data());
            },
            [&] { bareSndfileDecode(bytes, true); });
    }
}

void registerWavShapes() {
    for (const WavShape& shape : wavShapes) {
        const char* file = shape.file;
        bench::withMinMax(benchmark::RegisterBenchmark(
                              (std::string("WavReadAll/") + file).c_str(),
                              [file](benchmark::State& state) { readAllAgainstLibsndfile(state, file); })
                              ->UseManualTime()
                              ->Unit(benchmark::kMicrosecond));
    }
}

// Each entry in this directory is named after the id of one thread of the process.
std::set<std::string> taskIds() {
    std::set<std::string> ids;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

// Nanoseconds the thread has run on a CPU (the first field of schedstat).
double threadCpuNanoseconds(const std::string& id) {
    std::ifstream in("/proc/self/task/" + id + "/schedstat");
    // Stays 0 if the file cannot be opened.
    double nanoseconds = 0;
    in >> nanoseconds;
    return nanoseconds;
}

// One looping piece streamed for two seconds of wall time; the counter is
// the worker thread's CPU time over that time, in percent of one core.
void workerCpuShare(benchmark::State& state, const char* file) {
    for (auto _ : state) {
        engine::Music music(engine::AudioStream(testing_support::audioFixture(file)), "");
        // Looping keeps the worker busy for the whole two seconds, even with a one-second file.
        music.setLooping(true);
        // Taken after the Music is built and right before play, so that the id missing here is the
        // thread play starts.
        const std::set<std::string> before = taskIds();
        music.play(1.0f, std::numeric_limits<float>::quiet_NaN());
        std::string worker;
        for (const std::string& id : taskIds()) {
            if (!before.contains(id)) worker = id;
        }
        const auto start = std::chrono::steady_clock::now();
        // CPU time spent before this point, such as starting the thread, is subtracted.
        const double cpuStart = threadCpuNanoseconds(worker);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = threadCpuNanoseconds(worker) - cpuStart;
        const std::chrono::duration<double, std::nano> wall = std::chrono::steady_clock::now() - start;
        music.stop();
        // Both values are nanoseconds: 40 million of CPU over 2 billion of wall time gives 2
        // percent. The benchmark's own time is mostly the sleep.
        state.counters["worker_cpu_percent"] = 100 * cpu / wall.count();
    }
}

void registerWorkers() {
    for (const char* file :
         {"one_second.wav", "stereo.flac", "stereo.ogg", "mono.mp3", "song.xm", "song.mod"}) {
        benchmark::RegisterBenchmark((std::string("MusicWorker/") + file).c_str(),
                                     [file](benchmark::State& s) { workerCpuShare(s, file); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

struct NullDevice {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;

    NullDevice() {
        // A device that consumes the mix at the pace of a sound card.
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 1);
        // Leaves both pointers null, and main then skips the worker benchmarks.
        if (platform::loadOpenAl() != platform::LoadResult::loaded) return;
        const platform::OpenAlApi& al = platform::al();
        device = al.alcOpenDevice(nullptr);
        if (device != nullptr) context = al.alcCreateContext(device, nullptr);
        if (context != nullptr) al.alcMakeContextCurrent(context);
    }
    ~NullDevice() {
        if (!platform::openAlLoaded()) return;
        const platform::OpenAlApi& al = platform::al();
        // The context must not be current when it is destroyed, and the device can only be closed
        // once its contexts are gone.
        al.alcMakeContextCurrent(nullptr);
        if (context != nullptr) al.alcDestroyContext(context);
        if (device != nullptr) al.alcCloseDevice(device);
    }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    bench::keepHeapSteady();
    const NullDevice audio;
    registerDecodes();
    registerWavShapes();
    if (audio.context != nullptr) registerWorkers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
