/*
 * Converts between encoded image files and plain 8-bit pixel arrays by means of the stb libraries.
 * Decoding copies stb's buffer into an Image, so callers never handle memory that stb must free.
 * Encoding checks the pixel array against its dimensions, collects the output in memory through a
 * callback, and writes the file only at the end.
 */
#include "platform/image.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <string>

#include "platform/error.hpp"

namespace platform {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const noexcept { stbi_image_free(pixels); }
};

// The callback for stb's writers, which may deliver the output in several pieces; each is appended
// to the Bytes passed as context.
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
    // Widened before multiplying, because the product can exceed int: 40000 x 40000 x 4 is
    // 6,400,000,000. A larger array than needed is accepted.
    const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels);
    if (pixels.size() < needed) {
        throw Error("Cannot encode an image: " + std::to_string(pixels.size()) +
                    " bytes given where " + std::to_string(needed) + " are needed");
    }
}

}  // namespace

Image decodeImage(std::span<const std::uint8_t> encoded, int channels) {
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw Error("image is too large");
    // Zero is allowed and keeps the channel count stored in the image.
    if (channels < 0 || channels > 4) throw Error("Invalid color channel count");
    int width = 0;
    int height = 0;
    int stored = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(
        encoded.data(), static_cast<int>(encoded.size()), &width, &height, &stored, channels));
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        throw Error(reason != nullptr ? reason : "unknown image decoding failure");
    }
    Image image;
    image.width = width;
    image.height = height;
    image.storedChannels = stored;
    // stb reports the file's own count even when it converts. An RGB image decoded with channels 4
    // has storedChannels 3 and channels 4, so 10 x 10 pixels take 400 bytes.
    image.channels = channels != 0 ? channels : stored;
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                      static_cast<std::size_t>(image.channels);
    image.pixels.assign(pixels.get(), pixels.get() + size);
    return image;
}

Image decodeImageFile(const std::filesystem::path& path, int channels) {
    Bytes encoded;
    try {
        encoded = readFile(path);
    } catch (const Error&) {
        // Replaces the detailed message of readFile, so the path and the system's reason are not
        // passed on.
        throw Error("cannot open file");
    }
    return decodeImage(encoded, channels);
}

Bytes encodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
    checkPixels(width, height, channels, pixels);
    Bytes out;
    // The last argument is the row stride in bytes: rows are expected to follow each other without
    // padding.
    if (stbi_write_png_to_func(appendBytes, &out, width, height, channels, pixels.data(),
                               width * channels) == 0) {
        throw Error("Cannot encode the image as PNG");
    }
    return out;
}

void encodeImageFile(const std::filesystem::path& path, int width, int height, int channels,
                     std::span<const std::uint8_t> pixels) {
    checkPixels(width, height, channels, pixels);
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Bytes out;
    int written = 0;
    if (extension == ".png") {
        out = encodePng(width, height, channels, pixels);
        // encodePng raises on failure itself, so reaching this line means success.
        written = 1;
    } else if (extension == ".bmp") {
        written = stbi_write_bmp_to_func(appendBytes, &out, width, height, channels, pixels.data());
    } else if (extension == ".tga") {
        written = stbi_write_tga_to_func(appendBytes, &out, width, height, channels, pixels.data());
    } else {
        throw Error("Cannot tell the image format of '" + path.string() +
                    "': use .png, .bmp or .tga");
    }
    if (written == 0) throw Error("Cannot encode the image '" + path.string() + "'");
    // The file is opened only after encoding succeeded, so a failed encoding leaves an existing
    // file untouched.
    writeFile(path, out);
}

}  // namespace platform
