// Image decoding: the image layer against the bare decoders on 1920 by 1080
// pictures of a game's kind (a painted-looking background as RGB and RGBA
// PNG, as JPEG at quality 90, as BMP and TGA), all to RGBA. The bare
// decoders are stb_image (every format, built with the project's flags),
// libpng's simplified reader, libspng and TurboJPEG. The pictures come from
// ImageMagick. Run in a Release build.
//
// BmpVsStb/<shape> and BmpVsDebianStb/<shape> decode BMPs of many kinds
// through the layer and through bare stb_image side by side (see
// paired.hpp), the second against Debian's build of it: 24-bit rows stored
// bottom first and top first, 32-bit with alpha as plain pixels and as bit
// fields, 16-bit bit fields, an 8-bit palette, an odd size and small and
// large ones.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#ifdef OM_HAVE_SPNG
#include <spng.h>
#endif

#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "paired.hpp"
#include "platform/image.hpp"
#include "stb_reference.hpp"
#include "support/scratch.hpp"

namespace {

// A BMP kind and the ImageMagick arguments that make it from the
// background (null: made otherwise).
struct BmpShape {
    const char* file;
    // Goes between the base path and the output path with nothing added, so it starts by
    // completing the input's name ("_alpha.png" makes background_alpha.png) and ends with the
    // format prefix that the output path follows directly.
    const char* convert;
};

const BmpShape bmpShapes[] = {
    {"rgb24_1920x1080.bmp", ".png -type TrueColor BMP3:"},
    {"rgb24_top_first.bmp", nullptr},
    {"rgba32_1920x1080.bmp", "_alpha.png -define bmp3:alpha=true BMP3:"},
    {"rgba32_bitfields.bmp", "_alpha.png BMP:"},
    {"rgb16_bitfields.bmp", ".png -define bmp:subtype=RGB565 BMP:"},
    {"palette8_1920x1080.bmp", ".png -colors 256 -type Palette -compress none BMP3:"},
    {"rgb24_1917x1079.bmp", ".png -crop 1917x1079+0+0 +repage -type TrueColor BMP3:"},
    {"rgb24_640x360.bmp", ".png -resize 640x360 -type TrueColor BMP3:"},
    {"rgb24_3840x2160.bmp", ".png -resize 3840x2160 -type TrueColor BMP3:"},
};

struct Pictures {
    Pictures() {
        const std::string base = (scratch / "background").string();
        // The fixed seed makes the random plasma repeatable from run to run.
        const std::string make = "convert -size 1920x1080 -seed 7 plasma:fractal -blur 0x2 -depth 8 ";
        run(make + "PNG24:" + base + ".png");
        // The gradient's brightness becomes the alpha channel, so alpha varies across the picture
        // instead of being opaque throughout. The parentheses are escaped because the command goes
        // through a shell.
        run("convert " + base +
            ".png \\( -size 1920x1080 radial-gradient: \\) -alpha off "
            "-compose copy_opacity -composite PNG32:" +
            base + "_alpha.png");
        run("convert " + base + ".png -quality 90 " + base + ".jpg");
        run("convert " + base + ".png -type TrueColor BMP3:" + base + ".bmp");
        run("convert " + base + "_alpha.png " + base + ".tga");
        for (const BmpShape& shape : bmpShapes) {
            if (shape.convert != nullptr)
                run("convert " + base + shape.convert + (scratch / shape.file).string());
        }
        // Has to follow the loop, which writes the bottom-first file that this one is made from.
        platform::writeFile(scratch / "rgb24_top_first.bmp", rowsTopFirst(bytes("rgb24_1920x1080.bmp")));
    }

    // The same BMP with its rows in the other order and a negative height,
    // which says they are stored top first.
    static platform::Bytes rowsTopFirst(const platform::Bytes& bottomFirst) {
        // Puts the little-endian bytes together one at a time, so neither the machine's byte order
        // nor the alignment of the field matters.
        const auto u32 = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bottomFirst[at + i]} << (8 * i);
            return value;
        };
        // Where the pixels start; everything before it is copied unchanged except the height. The
        // height is read as unsigned, so the input has to be a bottom-first BMP with uncompressed
        // rows.
        const std::size_t offset = u32(10);
        const std::size_t width = u32(18);
        const std::size_t height = u32(22);
        // BMP rows are padded to a multiple of four bytes. At 24 bits, 1920 pixels take 5760 bytes
        // with no padding, while 1917 pixels would take 5751 and be stored as 5752.
        const std::size_t stride = (width * (bottomFirst[28] | bottomFirst[29] << 8) + 31) / 32 * 4;
        platform::Bytes topFirst(bottomFirst.begin(),
                                 bottomFirst.begin() + static_cast<std::ptrdiff_t>(offset));
        // Two's complement negation in unsigned arithmetic: 1080 becomes 0xFFFFFBC8, which a
        // reader of the signed field sees as -1080.
        const std::uint32_t negative = ~static_cast<std::uint32_t>(height) + 1;
        for (std::size_t i = 0; i < 4; ++i) topFirst[22 + i] = static_cast<std::uint8_t>(negative >> (8 * i));
        // Counts from height - 1 down to 0. The test comes before the decrement takes effect, so
        // the unsigned counter ends the loop properly and a height of zero copies no rows.
        for (std::size_t row = height; row-- > 0;) {
            const auto start = bottomFirst.begin() + static_cast<std::ptrdiff_t>(offset + row * stride);
            topFirst.insert(topFirst.end(), start, start + static_cast<std::ptrdiff_t>(stride));
        }
        return topFirst;
    }

    static void run(const std::string& command) {
        // A failed command, or a missing convert, stops the program here, before a benchmark could
        // run on an incomplete set of pictures.
        if (std::system(command.c_str()) != 0) std::abort();
    }

    platform::Bytes bytes(const char* name) const { return platform::readFile(scratch / name); }

    support::ScratchDirectory scratch;
};

const Pictures& pictures() {
    // Made on the first call, which comes from a running benchmark before its timed loop.
    // Registering benchmarks does not call this, so a run whose filter matches none of them never
    // starts ImageMagick.
    static const Pictures made;
    return made;
}

using Decode = std::size_t (*)(const platform::Bytes& encoded);

std::size_t layer(const platform::Bytes& encoded) {
    const platform::Image image = platform::decodeImage(encoded, 4);
    benchmark::DoNotOptimize(image.pixels.data());
    // Like the other decoders, returns the size of the RGBA output, 8,294,400 bytes for 1920 by
    // 1080, which measure turns into a rate. The pixels are also released inside the call, so
    // allocating and freeing them counts in the time.
    return image.pixels.size();
}

// stb_image built with the project's flags.
std::size_t stb(const platform::Bytes& encoded) {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = bench::stbDecodeRgba(encoded.data(), encoded.size(), width, height);
    if (pixels == nullptr) std::abort();
    benchmark::DoNotOptimize(pixels);
    bench::freeStbPixels(pixels);
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Debian's build of stb_image.
std::size_t debianStb(const platform::Bytes& encoded) {
    int width = 0;
    int height = 0;
    int stored = 0;
    // Calls the stbi_ functions directly, where stb goes through the bench wrappers; that keeps
    // the two builds apart. The last argument asks for four channels whatever the file holds, and
    // stored receives the file's own count.
    stbi_uc* pixels =
        stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height, &stored, 4);
    if (pixels == nullptr) std::abort();
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

std::size_t libpngSimplified(const platform::Bytes& encoded) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()) == 0) std::abort();
    // Has to be set between the two calls: the first fills in the file's own format, and both
    // PNG_IMAGE_SIZE and the second call go by the value set here.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // output keeps its alpha.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) std::abort();
    benchmark::DoNotOptimize(pixels.data());
    return pixels.size();
}

#ifdef OM_HAVE_SPNG
std::size_t libspng(const platform::Bytes& encoded) {
    spng_ctx* context = spng_ctx_new(0);
    // Uses chunk data without checking its CRC, for critical and ancillary chunks alike, so
    // libspng's time holds no CRC work.
    spng_set_crc_action(context, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_png_buffer(context, encoded.data(), encoded.size());
    std::size_t size = 0;
    spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size);
    std::vector<std::uint8_t> pixels(size);
    if (spng_decode_image(context, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) std::abort();
    benchmark::DoNotOptimize(pixels.data());
    spng_ctx_free(context);
    return size;
}
#endif

std::size_t turbojpeg(const platform::Bytes& encoded) {
    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourSpace = 0;
    // The header is read first because the output buffer is sized from it. The subsampling and
    // colour space are required outputs of the call and play no part in the decode.
    tjDecompressHeader3(decoder, encoded.data(), static_cast<unsigned long>(encoded.size()), &width, &height,
                        &subsampling, &colourSpace);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The pitch of 0 stands for rows of width * 4 bytes. JPEG has no alpha, so TurboJPEG fills
    // that channel with 255.
    if (tjDecompress2(decoder, encoded.data(), static_cast<unsigned long>(encoded.size()), pixels.data(),
                      width, 0, height, TJPF_RGBA, 0) != 0) {
        std::abort();
    }
    benchmark::DoNotOptimize(pixels.data());
    tjDestroy(decoder);
    return pixels.size();
}

void measure(benchmark::State& state, const char* file, Decode decode) {
    const platform::Bytes encoded = pictures().bytes(file);
    std::size_t bytes = 0;
    // Adds up decoded bytes over all passes, so the rate is output per second and formats that
    // compress differently can be compared. The file was read before the loop and is not timed.
    for (auto _ : state) bytes += decode(encoded);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void againstReference(benchmark::State& state, const char* file, Decode reference) {
    const platform::Bytes encoded = pictures().bytes(file);
    bench::Paired paired(state);
    // Both sides decode the same bytes in the same pass. Their returned sizes are dropped; the
    // DoNotOptimize calls inside the decoders keep the work from being optimised away.
    for (auto _ : state) paired.iteration([&] { layer(encoded); }, [&] { reference(encoded); });
}

void registerAll() {
    struct Entry {
        const char* name;
        Decode decode;
        std::vector<const char*> files;
    };
    // These names have to match what Pictures writes. The entries for libpng, libspng and
    // TurboJPEG list only files in the one format each of them reads.
    const std::vector<const char*> every = {"background.png", "background_alpha.png", "background.jpg",
                                            "background.bmp", "background.tga"};
    const std::vector<Entry> entries = {
        {"ImageLayer", layer, every},
        {"stb", stb, every},
        {"libpng", libpngSimplified, {"background.png", "background_alpha.png"}},
#ifdef OM_HAVE_SPNG
        {"libspng", libspng, {"background.png", "background_alpha.png"}},
#endif
        {"TurboJPEG", turbojpeg, {"background.jpg"}},
    };
    for (const Entry& entry : entries) {
        for (const char* file : entry.files) {
            // Capturing by value copies the whole Entry, although entry is a reference. The copy
            // is needed because the lambda runs after registerAll has returned and its entries are
            // gone.
            benchmark::RegisterBenchmark((std::string(entry.name) + "/" + file).c_str(),
                                         [=](benchmark::State& state) { measure(state, file, entry.decode); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    using Reference = std::pair<const char*, Decode>;
    for (const auto& [name, reference] :
         {Reference{"BmpVsStb/", stb}, Reference{"BmpVsDebianStb/", debianStb}}) {
        for (const BmpShape& shape : bmpShapes) {
            const char* file = shape.file;
            const Decode bare = reference;
            // With manual time the library uses the time reported for each pass; its own clock
            // would count both decoders together.
            bench::withMinMax(benchmark::RegisterBenchmark((std::string(name) + file).c_str(),
                                                           [file, bare](benchmark::State& state) {
                                                               againstReference(state, file, bare);
                                                           })
                                  ->UseManualTime()
                                  ->Unit(benchmark::kMillisecond));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::keepHeapSteady();
    // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
