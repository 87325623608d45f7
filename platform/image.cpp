// PNG through libpng, JPEG through libjpeg-turbo, BMP and TGA through
// stb_image compiled here for those two formats alone. Each file's header is
// read first: the format is known by its signature, and a size the file
// cannot hold or that passes the pixel budget is refused before anything is
// allocated for it. Every decoder writes straight into the result's pixels.
#include "platform/image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/format.hpp"

namespace platform::stb_hooks {
// Inlined into stb's allocation calls: see StbTarget.
[[gnu::always_inline]] inline void* allocate(std::size_t size) noexcept;
void* reallocate(void* block, std::size_t size) noexcept;
void release(void* block) noexcept;
}  // namespace platform::stb_hooks

namespace platform::stb_write_hooks {
[[gnu::returns_nonnull]] void* allocate(std::size_t size);
[[gnu::returns_nonnull]] void* reallocate(void* block, std::size_t size);
void release(void* block) noexcept;
}  // namespace platform::stb_write_hooks

#define STBI_MALLOC(size) platform::stb_hooks::allocate(size)
#define STBI_REALLOC(block, size) platform::stb_hooks::reallocate(block, size)
#define STBI_FREE(block) platform::stb_hooks::release(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

// stb's writer writes through an allocation that failed: its allocations
// throw instead (it is compiled as C++ here), and the caller frees what it
// held. Names alone, so that the casts around the calls stay stb's own.
#define STBIW_MALLOC platform::stb_write_hooks::allocate
#define STBIW_REALLOC platform::stb_write_hooks::reallocate
#define STBIW_FREE platform::stb_write_hooks::release
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform {

namespace {

constexpr std::uint64_t pixelBudget = imagePixelBudget;

// Deflate cannot compress better than 1032 to 1 (a 258-byte match in two
// bits), so a PNG's image data holds at least this share of its raw rows.
constexpr std::uint64_t deflateBestRatio = 1032;

enum class Format { png, jpeg, bmp, tga };

const char* formatName(Format format) {
    switch (format) {
        case Format::png: return "PNG";
        case Format::jpeg: return "JPEG";
        case Format::bmp: return "BMP";
        case Format::tga: return "TGA";
    }
    return "image";
}

std::uint32_t u16le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t u32le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return u16le(bytes, at) | u16le(bytes, at + 2) << 16;
}

std::uint32_t u32be(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// Formats a decoder might know but the game does not take, named so that
// the refusal says what the file is.
const char* unsupportedFormat(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return "GIF";
    if (startsWith(bytes, "8BPS")) return "PSD";
    if (startsWith(bytes, "#?RADIANCE") || startsWith(bytes, "#?RGBE")) return "HDR";
    if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
        std::isspace(bytes[2])) {
        return "PNM (PBM, PGM or PPM)";
    }
    return nullptr;
}

// What every header check hands on: the size and the channels stored.
struct Header {
    Format format = Format::png;
    int width = 0;
    int height = 0;
    int stored = 0;
};

std::uint64_t pixelCount(const Header& header) {
    return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
}

[[noreturn]] void refuseData(const Header& header, std::uint64_t held, std::uint64_t needed,
                             const char* what) {
    throw Error(format("the %s declares %s x %s pixels, but holds only %s bytes of %s (at least "
                       "%s needed)",
                       formatName(header.format), header.width, header.height, held, what, needed));
}

// The size rules every format shares, tested before any decoder runs.
void checkSize(const Header& header) {
    if (header.width <= 0 || header.height <= 0) {
        throw Error(format("the %s has no pixels: it declares %s x %s",
                           formatName(header.format), header.width, header.height));
    }
    if (pixelCount(header) > pixelBudget) {
        throw Error(format("the %s declares %s x %s pixels, more than the %s an image may have",
                           formatName(header.format), header.width, header.height, pixelBudget));
    }
}

// PNG: the IHDR fields, then the IDAT chunks' total length against the
// smallest a deflate stream of the raw rows can be.
Header pngHeader(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t ihdrEnd = 8 + 8 + 13;
    if (bytes.size() < ihdrEnd || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        throw Error("the PNG is cut short before its header (IHDR) ends");
    }
    Header header{Format::png, 0, 0, 0};
    const std::uint32_t width = u32be(bytes, 16);
    const std::uint32_t height = u32be(bytes, 20);
    header.width = static_cast<int>(std::min<std::uint32_t>(width, INT_MAX));
    header.height = static_cast<int>(std::min<std::uint32_t>(height, INT_MAX));
    const int depth = bytes[24];
    const int colourType = bytes[25];
    int samples = 0;
    switch (colourType) {
        case 0: samples = 1; break;
        case 2: samples = 3; break;
        case 3: samples = 1; break;
        case 4: samples = 2; break;
        case 6: samples = 4; break;
        default: throw Error(format("the PNG has an unknown colour type %s", colourType));
    }
    checkSize(header);

    std::uint64_t held = 0;
    bool transparency = false;
    bool palette = colourType == 3;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = u32be(bytes, at);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4);
        const std::uint64_t available = std::min<std::uint64_t>(length, bytes.size() - at - 8);
        if (type == "IDAT") held += available;
        if (type == "tRNS") transparency = true;
        if (type == "IEND") break;
        at += static_cast<std::size_t>(available) + 12;
    }
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(samples * depth) + 7) / 8;
    const std::uint64_t needed = height * (rowBytes + 1) / deflateBestRatio;
    if (held == 0 || held < needed) refuseData(header, held, std::max<std::uint64_t>(needed, 1), "image data");

    // A transparent colour or palette entry adds an alpha channel.
    if (palette) {
        header.stored = transparency ? 4 : 3;
    } else {
        header.stored = samples + (transparency && samples % 2 == 1 ? 1 : 0);
    }
    return header;
}

std::uint32_t u16be(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 8 | std::uint32_t{bytes[at + 1]};
}

// JPEG: the frame header (SOFn), read here because libjpeg-turbo's header
// call refuses the less common chroma samplings its decoder reads. Every 8 by
// 8 block of the first component costs at least one bit of coded data.
Header jpegHeader(std::span<const std::uint8_t> bytes, int& components) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) throw Error("the JPEG is damaged before its frame header");
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = u16be(bytes, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        if (length < 8 || at + 2 + length > bytes.size()) break;
        Header header{Format::jpeg, static_cast<int>(u16be(bytes, at + 7)), static_cast<int>(u16be(bytes, at + 5)), 0};
        components = bytes[at + 9];
        if (components < 1 || length < 8 + 3 * static_cast<std::size_t>(components)) {
            throw Error(format("the JPEG frame header is damaged (%s components)", components));
        }
        header.stored = components >= 3 ? 3 : 1;
        checkSize(header);
        // JPEG samples a component 1 to 4 times across and down; a larger
        // factor, which the decoder refuses only after the pixels are
        // allocated, would let a block stand for more pixels than any does.
        int widest = 1;
        int tallest = 1;
        for (int i = 0; i < components; ++i) {
            const int sampling = bytes[at + 11 + 3 * static_cast<std::size_t>(i)];
            const int horizontal = sampling >> 4;
            const int vertical = sampling & 15;
            if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4) {
                throw Error(format("the JPEG frame header is damaged (a sampling of %s by %s)", horizontal,
                                   vertical));
            }
            widest = std::max(widest, horizontal);
            tallest = std::max(tallest, vertical);
        }
        const auto across = [](std::uint64_t size, int factor, int largest) {
            return ((size * static_cast<std::uint64_t>(factor) + static_cast<std::uint64_t>(largest) - 1) /
                        static_cast<std::uint64_t>(largest) + 7) / 8;
        };
        const std::uint8_t first = bytes[at + 11];
        const std::uint64_t blocks = across(static_cast<std::uint64_t>(header.width), first >> 4, widest) *
                                     across(static_cast<std::uint64_t>(header.height), first & 15, tallest);
        if (bytes.size() * std::uint64_t{8} < blocks) refuseData(header, bytes.size(), (blocks + 7) / 8, "data");
        return header;
    }
    throw Error("the JPEG is cut short before its frame header");
}

// BMP, in the variants the decoder reads: uncompressed or bit fields, with
// the rows at the offset the file header gives.
Header bmpHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 26) throw Error("the BMP is cut short before its header ends");
    Header header{Format::bmp, 0, 0, 0};
    const std::uint32_t offset = u32le(bytes, 10);
    const std::uint32_t headerSize = u32le(bytes, 14);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
        throw Error(format("the BMP has an unknown header of %s bytes", headerSize));
    }
    if (bytes.size() < 14 + std::size_t{headerSize}) {
        throw Error("the BMP is cut short before its header ends");
    }
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (core) {
        width = u16le(bytes, 18);
        height = u16le(bytes, 20);
        bitsPerPixel = static_cast<int>(u16le(bytes, 24));
    } else {
        width = static_cast<std::int32_t>(u32le(bytes, 18));
        height = static_cast<std::int32_t>(u32le(bytes, 22));
        bitsPerPixel = static_cast<int>(u16le(bytes, 28));
        compression = u32le(bytes, 30);
    }
    if (compression == 1 || compression == 2) {
        throw Error("the BMP is run-length encoded, which is not supported");
    }
    if (compression > 3) throw Error(format("the BMP has an unsupported compression %s", compression));
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 &&
        bitsPerPixel != 24 && bitsPerPixel != 32) {
        throw Error(format("the BMP has an unsupported depth of %s bits", bitsPerPixel));
    }
    // A negative height stores the rows top first.
    const std::int64_t rows = height < 0 ? -height : height;
    header.width = static_cast<int>(std::clamp<std::int64_t>(width, INT_MIN, INT_MAX));
    header.height = static_cast<int>(std::min<std::int64_t>(rows, INT_MAX));
    checkSize(header);
    // The alpha mask as stb settles it: uncompressed 32-bit pixels carry
    // alpha, bit fields say, and only the larger headers hold a mask.
    std::uint32_t alphaMask = 0;
    const std::uint32_t fileMask = headerSize >= 108 ? u32le(bytes, 66) : 0;
    if (compression == 3) {
        alphaMask = fileMask;
    } else if (!core && bitsPerPixel == 32) {
        alphaMask = 0xff000000u;
    } else if (bitsPerPixel == 16) {
        alphaMask = fileMask;
    }
    header.stored = alphaMask != 0 && !(bitsPerPixel == 24 && alphaMask == 0xff000000u) ? 4 : 3;

    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 7) / 8;
    const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
    // The last row's padding may be left out.
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(rows - 1) + rowBytes;
    const std::uint64_t held = offset < bytes.size() ? bytes.size() - offset : 0;
    if (held < needed) refuseData(header, held, needed, "pixel data");
    return header;
}

// TGA has no signature: its header fields must make sense together
// (colour-map type, image type, pixel and palette depths), and the pixel
// data must fit: raw pixels at their size, run-length packets at their
// smallest (one byte and one pixel for up to 128 pixels).
std::optional<Header> tgaHeader(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t headerBytes = 18;
    if (bytes.size() < headerBytes) return std::nullopt;
    const int idLength = bytes[0];
    const int colourMapType = bytes[1];
    const int imageType = bytes[2];
    const std::uint32_t paletteStart = u16le(bytes, 3);
    const std::uint32_t paletteLength = u16le(bytes, 5);
    const int paletteBits = bytes[7];
    const int bitsPerPixel = bytes[16];
    const auto validDepth = [](int bits) {
        return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
    };
    const bool indexed = colourMapType == 1;
    if (colourMapType > 1) return std::nullopt;
    if (indexed) {
        if (imageType != 1 && imageType != 9) return std::nullopt;
        if (!validDepth(paletteBits) || (bitsPerPixel != 8 && bitsPerPixel != 16)) return std::nullopt;
    } else {
        if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) return std::nullopt;
        if (!validDepth(bitsPerPixel)) return std::nullopt;
    }

    Header header{Format::tga, static_cast<int>(u16le(bytes, 12)), static_cast<int>(u16le(bytes, 14)), 0};
    checkSize(header);
    if (indexed && paletteLength == 0) throw Error("the TGA has a colour map of no entries");
    const int shownBits = indexed ? paletteBits : bitsPerPixel;
    const bool grey = !indexed && (imageType == 3 || imageType == 11);
    if (shownBits == 8) {
        header.stored = 1;
    } else if (shownBits == 16 && grey) {
        header.stored = 2;
    } else {
        header.stored = shownBits == 32 ? 4 : 3;
    }

    const std::uint64_t paletteBytes =
        indexed ? paletteStart + std::uint64_t{paletteLength} * static_cast<std::uint64_t>((paletteBits + 7) / 8) : 0;
    const std::uint64_t dataStart = headerBytes + static_cast<std::uint64_t>(idLength) + paletteBytes;
    const std::uint64_t held = dataStart < bytes.size() ? bytes.size() - dataStart : 0;
    const auto pixelBytes = static_cast<std::uint64_t>((bitsPerPixel + 7) / 8);
    const bool runLength = imageType >= 9;
    const std::uint64_t pixels = pixelCount(header);
    const std::uint64_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (held < needed) refuseData(header, held, needed, runLength ? "run-length data" : "pixel data");
    return header;
}

Header readHeader(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return pngHeader(bytes);
    if (startsWith(bytes, "BM")) return bmpHeader(bytes);
    if (const char* name = unsupportedFormat(bytes)) {
        throw Error(format("%s images are not supported (only PNG, JPEG, BMP and TGA)", name));
    }
    if (std::optional<Header> header = tgaHeader(bytes)) return *header;
    throw Error("unknown image type");
}

// The pixels' storage, sized before decoding; running out of memory is a
// refusal like any other.
void allocatePixels(Bytes& pixels, const Header& header, int channels) {
    try {
        pixels.resize(static_cast<std::size_t>(pixelCount(header)) * static_cast<std::size_t>(channels));
    } catch (const std::bad_alloc&) {
        throw Error(format("not enough memory for %s x %s pixels", header.width, header.height));
    }
}

// stb's grey from RGB, so that every format converts alike.
std::uint8_t luma(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8);
}

// Converts packed pixels of `from` channels to `to` channels in place: a
// smaller pixel is written front to back, a larger one back to front, so
// each read comes before the write that could overlap it.
void convertChannels(Bytes& pixels, std::size_t count, int from, int to) {
    if (from == to) return;
    const auto inSize = static_cast<std::size_t>(from);
    const auto outSize = static_cast<std::size_t>(to);
    const auto convert = [&](std::size_t i) {
        std::array<std::uint8_t, 4> in{0, 0, 0, 255};
        std::memcpy(in.data(), pixels.data() + i * inSize, inSize);
        const bool colour = from >= 3;
        const std::uint8_t alpha = from == 2 ? in[1] : from == 4 ? in[3] : 255;
        const std::uint8_t grey = colour ? luma(in.data()) : in[0];
        std::array<std::uint8_t, 4> out{};
        if (to <= 2) {
            out = {grey, alpha, 0, 0};
        } else if (colour) {
            out = {in[0], in[1], in[2], alpha};
        } else {
            out = {grey, grey, grey, alpha};
        }
        std::memcpy(pixels.data() + i * outSize, out.data(), outSize);
    };
    if (to < from) {
        for (std::size_t i = 0; i < count; ++i) convert(i);
    } else {
        for (std::size_t i = count; i-- > 0;) convert(i);
    }
    pixels.resize(count * outSize);
}

// libpng reports errors by a jump back into the function that set it up,
// so the two functions that call it hold no object with a destructor.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    char error[160] = {};
};

PngSource& pngSource(png_structp png) { return *static_cast<PngSource*>(png_get_io_ptr(png)); }

void pngRead(png_structp png, png_bytep out, std::size_t count) {
    PngSource& source = pngSource(png);
    if (count > source.bytes.size() - source.position) png_error(png, "the PNG data is cut short");
    std::memcpy(out, source.bytes.data() + source.position, count);
    source.position += count;
}

void pngError(png_structp png, png_const_charp message) {
    PngSource& source = *static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source.error, sizeof source.error, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The transformations that give `channels` channels of 8 bits, as stb gives
// them: palettes and low depths expanded, 16 bits cut to their high byte.
bool pngPrepare(png_structp png, png_infop info, int channels, std::size_t& rowBytes, int& passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    const png_byte colourType = png_get_color_type(png, info);
    const bool colour = (colourType & PNG_COLOR_MASK_COLOR) != 0;
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!colour && channels >= 3) png_set_gray_to_rgb(png);
    const bool wantAlpha = channels == 2 || channels == 4;
    if (wantAlpha && !alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    if (!wantAlpha && alpha) png_set_strip_alpha(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool pngReadRows(png_structp png, std::uint8_t* out, std::size_t rowBytes, std::uint32_t height, int passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t row = 0; row < height; ++row) png_read_row(png, out + row * rowBytes, nullptr);
    }
    return true;
}

class PngReader {
public:
    explicit PngReader(std::span<const std::uint8_t> bytes) {
        source_.bytes = bytes;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, pngError, pngWarning);
        if (png_ == nullptr) throw Error("not enough memory to read the PNG");
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw Error("not enough memory to read the PNG");
        }
        png_set_read_fn(png_, &source_, pngRead);
        // As lenient as stb was: checksums are not what makes a picture.
        png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_set_benign_errors(png_, 1);
        png_set_user_limits(png_, 0x7fffffffu, 0x7fffffffu);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    [[noreturn]] void fail() const {
        throw Error(source_.error[0] != '\0' ? source_.error : "the PNG is damaged");
    }

    void decode(const Header& header, int channels, Bytes& pixels) {
        // Colour to grey is stb's weighting, done afterwards on RGB(A) rows.
        const bool toGrey = header.stored >= 3 && channels <= 2;
        const int decoded = toGrey ? channels + 2 : channels;
        std::size_t rowBytes = 0;
        int passes = 1;
        if (!pngPrepare(png_, info_, decoded, rowBytes, passes)) fail();
        if (rowBytes != static_cast<std::size_t>(header.width) * static_cast<std::size_t>(decoded)) {
            throw Error("the PNG rows do not match its header");
        }
        allocatePixels(pixels, header, decoded);
        if (!pngReadRows(png_, pixels.data(), rowBytes, static_cast<std::uint32_t>(header.height), passes)) {
            fail();
        }
        convertChannels(pixels, static_cast<std::size_t>(pixelCount(header)), decoded, channels);
    }

private:
    PngSource source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

class JpegDecoder {
public:
    JpegDecoder() : handle_(tjInitDecompress()) {
        if (handle_ == nullptr) throw Error("not enough memory to read the JPEG");
    }
    ~JpegDecoder() { tjDestroy(handle_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    tjhandle get() const noexcept { return handle_; }

private:
    tjhandle handle_;
};

// Adobe's CMYK, as stb turns it into RGB.
std::uint8_t cmykChannel(std::uint8_t value, std::uint8_t black) {
    const unsigned t = unsigned{value} * black + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

void decodeJpeg(std::span<const std::uint8_t> bytes, int channels, Header& header, Bytes& pixels) {
    int components = 0;
    header = jpegHeader(bytes, components);
    const JpegDecoder decoder;
    if (channels == 0) channels = header.stored;
    // Four components are Adobe CMYK or YCCK, which libjpeg gives as CMYK.
    const bool cmyk = components == 4;
    int decoded = channels;
    TJPF pixelFormat = TJPF_RGBA;
    if (cmyk) {
        decoded = 4;
        pixelFormat = TJPF_CMYK;
    } else if (channels <= 2) {
        decoded = 1;
        pixelFormat = TJPF_GRAY;
    } else if (channels == 3) {
        pixelFormat = TJPF_RGB;
    }
    allocatePixels(pixels, header, std::max(decoded, channels));
    // Many scans are how a small progressive file can cost a lot of time.
    if (tjDecompress2(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(),
                      header.width, 0, header.height, pixelFormat, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
        throw Error(std::string("the JPEG is damaged: ") + tjGetErrorStr2(decoder.get()));
    }
    const auto count = static_cast<std::size_t>(pixelCount(header));
    if (cmyk) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* pixel = pixels.data() + i * 4;
            const std::uint8_t black = pixel[3];
            pixel[0] = cmykChannel(pixel[0], black);
            pixel[1] = cmykChannel(pixel[1], black);
            pixel[2] = cmykChannel(pixel[2], black);
            pixel[3] = 255;
        }
    }
    convertChannels(pixels, count, decoded, channels);
}

// stb's allocations go through here: the one as large as the result is
// made as the result's own storage, so nothing is copied afterwards; every
// other allocation is stb's own and freed by it.
//
// The result's storage is allocated inside the hook, which is inlined into
// stb, and not handed over ready-made. stb keeps its decoding state in
// memory (its address escapes into the read callback), and a pointer read
// back from elsewhere may, for all the compiler knows, point into it: stb's
// loops would then reload and store that state around every byte they
// write. A block the compiler sees being allocated points nowhere else.
struct StbTarget {
    Bytes* pixels = nullptr;
    std::size_t size = 0;
    bool taken = false;
};

thread_local StbTarget stbTarget;

void decodeWithStb(std::span<const std::uint8_t> bytes, int channels, const Header& header, Bytes& pixels) {
    // Always RGBA, the count the engine asks for, then converted: stb's
    // loops, compiled for that one constant count, test it nowhere.
    constexpr int decoded = 4;
    const auto count = static_cast<std::size_t>(pixelCount(header));
    stbTarget = StbTarget{&pixels, count * decoded, false};
    int width = 0;
    int height = 0;
    int stored = 0;
    stbi_uc* result = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                            &height, &stored, decoded);
    const bool inPlace = result != nullptr && result == pixels.data();
    stbTarget = StbTarget{};
    if (result == nullptr) {
        const char* reason = stbi_failure_reason();
        if (reason != nullptr && std::string_view(reason) == "outofmem") {
            throw Error(format("not enough memory for %s x %s pixels", header.width, header.height));
        }
        throw Error(reason != nullptr ? reason : "unknown image decoding failure");
    }
    const std::unique_ptr<stbi_uc, void (*)(void*)> owned(inPlace ? nullptr : result, stbi_image_free);
    if (width != header.width || height != header.height) {
        throw Error("the image's size changed while it was decoded");
    }
    if (!inPlace) {
        allocatePixels(pixels, header, decoded);
        std::memcpy(pixels.data(), result, pixels.size());
    }
    convertChannels(pixels, count, decoded, channels);
}

}  // namespace

namespace stb_hooks {

inline void* allocate(std::size_t size) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && !target.taken && size == target.size) {
        try {
            Bytes fresh(size);
            void* block = fresh.data();
            *target.pixels = std::move(fresh);
            target.taken = true;
            return block;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // A single allocation past the budget is stb following a damaged header.
    if (size > pixelBudget * 4) return nullptr;
    return std::malloc(size);
}

void* reallocate(void* block, std::size_t size) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && target.taken && block == target.pixels->data()) {
        void* moved = std::malloc(size);
        if (moved != nullptr) std::memcpy(moved, block, std::min(size, target.size));
        target.taken = false;
        return moved;
    }
    if (size > pixelBudget * 4) return nullptr;
    return std::realloc(block, size);
}

void release(void* block) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && target.taken && block == target.pixels->data()) {
        target.taken = false;
        return;
    }
    std::free(block);
}

}  // namespace stb_hooks

namespace stb_write_hooks {

namespace {

// Each of the writer's blocks starts with links to the others, so that the
// blocks of a write that failed can all be freed.
struct alignas(std::max_align_t) Links {
    Links* previous;
    Links* next;
};

thread_local Links* newest = nullptr;

void link(Links* links) {
    links->previous = nullptr;
    links->next = newest;
    if (newest != nullptr) newest->previous = links;
    newest = links;
}

void unlink(Links* links) {
    (links->previous != nullptr ? links->previous->next : newest) = links->next;
    if (links->next != nullptr) links->next->previous = links->previous;
}

Links* checkedBlock(void* block, std::size_t size) {
    if (size > SIZE_MAX - sizeof(Links)) throw std::bad_alloc();
    auto* links = static_cast<Links*>(std::realloc(block, sizeof(Links) + size));
    if (links == nullptr) throw std::bad_alloc();
    return links;
}

}  // namespace

void* allocate(std::size_t size) {
    Links* links = checkedBlock(nullptr, size);
    link(links);
    return links + 1;
}

void* reallocate(void* block, std::size_t size) {
    if (block == nullptr) return allocate(size);
    Links* links = static_cast<Links*>(block) - 1;
    unlink(links);
    try {
        links = checkedBlock(links, size);
    } catch (...) {
        link(links);
        throw;
    }
    link(links);
    return links + 1;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    Links* links = static_cast<Links*>(block) - 1;
    unlink(links);
    std::free(links);
}

// What a write that failed still held.
void releaseAll() noexcept {
    while (newest != nullptr) release(newest + 1);
}

}  // namespace stb_write_hooks

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void checkPixels(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        throw Error("Cannot encode an image of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels with " + std::to_string(channels) +
                    " channels");
    }
    const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels);
    if (pixels.size() < needed) {
        throw Error("Cannot encode an image: " + std::to_string(pixels.size()) +
                    " bytes given where " + std::to_string(needed) + " are needed");
    }
}

}  // namespace

Image decodeImage(std::span<const std::uint8_t> encoded, int channels) {
    if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw Error("image is too large");
    if (channels < 0 || channels > 4) throw Error("Invalid color channel count");
    Image image;
    Header header;
    if (startsWith(encoded, "\xff\xd8\xff")) {
        decodeJpeg(encoded, channels, header, image.pixels);
    } else {
        header = readHeader(encoded);
        const int wanted = channels != 0 ? channels : header.stored;
        if (header.format == Format::png) {
            PngReader(encoded).decode(header, wanted, image.pixels);
        } else {
            decodeWithStb(encoded, wanted, header, image.pixels);
        }
    }
    image.width = header.width;
    image.height = header.height;
    image.storedChannels = header.stored;
    image.channels = channels != 0 ? channels : header.stored;
    return image;
}

Image decodeImageFile(const std::filesystem::path& path, int channels) {
    Bytes encoded;
    try {
        encoded = readFile(path);
    } catch (const Error&) {
        throw Error("cannot open file");
    }
    return decodeImage(encoded, channels);
}

namespace {

// One of stb's writers into bytes; the text names what is written.
template <typename Write>
Bytes writeWithStb(Write write, const std::string& what) {
    Bytes out;
    int written = 0;
    try {
        written = write(&out);
    } catch (const std::bad_alloc&) {
        stb_write_hooks::releaseAll();
        throw Error("Cannot encode " + what + ": not enough memory");
    }
    if (written == 0) throw Error("Cannot encode " + what);
    return out;
}

}  // namespace

Bytes encodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
    checkPixels(width, height, channels, pixels);
    return writeWithStb(
        [&](Bytes* out) {
            return stbi_write_png_to_func(appendBytes, out, width, height, channels, pixels.data(),
                                          width * channels);
        },
        "the image as PNG");
}

void encodeImageFile(const std::filesystem::path& path, int width, int height, int channels,
                     std::span<const std::uint8_t> pixels) {
    checkPixels(width, height, channels, pixels);
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string what = "the image '" + path.string() + "'";
    Bytes out;
    if (extension == ".png") {
        out = encodePng(width, height, channels, pixels);
    } else if (extension == ".bmp") {
        out = writeWithStb(
            [&](Bytes* bytes) {
                return stbi_write_bmp_to_func(appendBytes, bytes, width, height, channels,
                                              pixels.data());
            },
            what);
    } else if (extension == ".tga") {
        out = writeWithStb(
            [&](Bytes* bytes) {
                return stbi_write_tga_to_func(appendBytes, bytes, width, height, channels,
                                              pixels.data());
            },
            what);
    } else {
        throw Error("Cannot tell the image format of '" + path.string() +
                    "': use .png, .bmp or .tga");
    }
    writeFile(path, out);
}

}  // namespace platform
