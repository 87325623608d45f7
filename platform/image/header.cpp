// The image reader's header checks: each format's header read by hand, so
// that a file is known by its signature and a size it cannot hold, or one
// past the pixel budget, is refused with the reason before any decoder runs
// or anything is allocated. Depends on the platform error and message
// formatting alone.
#define OM_IMAGE_MODULE_SOURCE
#include "header.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"

namespace platform::image_codec {

namespace {

// Deflate cannot compress better than 1032 to 1 (a 258-byte match in two
// bits), so a PNG's image data holds at least this share of its raw rows.
constexpr std::uint64_t deflateBestRatio = 1032;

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

[[noreturn]] void refuseData(const Header& header, std::uint64_t held, std::uint64_t needed,
                             const char* what) {
    throw Error(
        format("the %s declares %s x %s pixels, but holds only %s bytes of %s (at least "
               "%s needed)",
               formatName(header.format), header.width, header.height, held, what, needed));
}

// The size rules every format shares, tested before any decoder runs.
void checkSize(const Header& header) {
    if (header.width <= 0 || header.height <= 0) {
        throw Error(format("the %s has no pixels: it declares %s x %s", formatName(header.format),
                           header.width, header.height));
    }
    if (pixelCount(header) > imagePixelBudget) {
        throw Error(format("the %s declares %s x %s pixels, more than the %s an image may have",
                           formatName(header.format), header.width, header.height, imagePixelBudget));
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
    if (held == 0 || held < needed)
        refuseData(header, held, std::max<std::uint64_t>(needed, 1), "image data");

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
Header jpegHeader(std::span<const std::uint8_t> bytes) {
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
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        if (length < 8 || at + 2 + length > bytes.size()) break;
        Header header{Format::jpeg, static_cast<int>(u16be(bytes, at + 7)),
                      static_cast<int>(u16be(bytes, at + 5)), 0};
        const int components = bytes[at + 9];
        if (components < 1 || length < 8 + 3 * static_cast<std::size_t>(components)) {
            throw Error(format("the JPEG frame header is damaged (%s components)", components));
        }
        header.components = components;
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
                        static_cast<std::uint64_t>(largest) +
                    7) /
                   8;
        };
        const std::uint8_t first = bytes[at + 11];
        const std::uint64_t blocks = across(static_cast<std::uint64_t>(header.width), first >> 4, widest) *
                                     across(static_cast<std::uint64_t>(header.height), first & 15, tallest);
        if (bytes.size() * std::uint64_t{8} < blocks)
            refuseData(header, bytes.size(), (blocks + 7) / 8, "data");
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
        indexed
            ? paletteStart + std::uint64_t{paletteLength} * static_cast<std::uint64_t>((paletteBits + 7) / 8)
            : 0;
    const std::uint64_t dataStart = headerBytes + static_cast<std::uint64_t>(idLength) + paletteBytes;
    const std::uint64_t held = dataStart < bytes.size() ? bytes.size() - dataStart : 0;
    const auto pixelBytes = static_cast<std::uint64_t>((bitsPerPixel + 7) / 8);
    const bool runLength = imageType >= 9;
    const std::uint64_t pixels = pixelCount(header);
    const std::uint64_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (held < needed) refuseData(header, held, needed, runLength ? "run-length data" : "pixel data");
    return header;
}

}  // namespace

Header readHeader(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, "\xff\xd8\xff")) return jpegHeader(bytes);
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return pngHeader(bytes);
    if (startsWith(bytes, "BM")) return bmpHeader(bytes);
    if (const char* name = unsupportedFormat(bytes)) {
        throw Error(format("%s images are not supported (only PNG, JPEG, BMP and TGA)", name));
    }
    if (std::optional<Header> header = tgaHeader(bytes)) return *header;
    throw Error("unknown image type");
}

}  // namespace platform::image_codec
