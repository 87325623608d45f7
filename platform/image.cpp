// The image reader and writer behind platform/image.hpp: each file's header
// checked first (image/header), then decoded by the codec of its format,
// libpng, libjpeg-turbo or stb_image for BMP and TGA, straight into the
// result's pixels; pixels written through stb_image_write (image/writer).
// Depends on those modules and the platform file functions.
#define OM_IMAGE_MODULE_SOURCE
#include "platform/image.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <string>

#include "platform/error.hpp"
#include "image/bmp_tga.hpp"
#include "image/header.hpp"
#include "image/jpeg.hpp"
#include "image/png.hpp"
#include "image/writer.hpp"

namespace platform {

namespace {

// Both encoding functions run this before the pixels reach the writer. The byte count is a
// minimum, so a longer span is accepted and its tail is not needed.
void checkPixels(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        throw Error("Cannot encode an image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels with " + std::to_string(channels) + " channels");
    }
    // Each factor is widened before multiplying, because the product can exceed an int: 30000 x
    // 30000 x 4 is 3,600,000,000.
    const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels);
    if (pixels.size() < needed) {
        throw Error("Cannot encode an image: " + std::to_string(pixels.size()) + " bytes given where " +
                    std::to_string(needed) + " are needed");
    }
}

}  // namespace

Image decodeImage(std::span<const std::uint8_t> encoded, int channels) {
    // The BMP and TGA decoder passes the length to stb_image as an int, so a longer input could
    // not be described to it.
    if (encoded.size() > static_cast<std::size_t>(INT_MAX)) throw Error("image is too large");
    if (channels < 0 || channels > 4) throw Error("Invalid color channel count");
    using namespace image_codec;
    const Header header = readHeader(encoded);
    // A file storing 3 channels gives 3 for a request of 0 and 4 for a request of 4;
    // storedChannels is 3 in both cases.
    const int wanted = channels != 0 ? channels : header.stored;
    Image image;
    switch (header.format) {
        case Format::png: decodePng(encoded, header, wanted, image.pixels); break;
        case Format::jpeg: decodeJpeg(encoded, header, wanted, image.pixels); break;
        case Format::bmp:
        case Format::tga: decodeBmpOrTga(encoded, header, wanted, image.pixels); break;
    }
    image.width = header.width;
    image.height = header.height;
    image.storedChannels = header.stored;
    image.channels = wanted;
    return image;
}

Image decodeImageFile(const std::filesystem::path& path, int channels) {
    Bytes encoded;
    // Only the reading is inside the try, so a decoding error keeps its own reason instead of
    // becoming "cannot open file".
    try {
        encoded = readFile(path);
    } catch (const Error&) {
        throw Error("cannot open file");
    }
    return decodeImage(encoded, channels);
}

Bytes encodePng(int width, int height, int channels, std::span<const std::uint8_t> pixels) {
    checkPixels(width, height, channels, pixels);
    return image_codec::writeImage(image_codec::WrittenFormat::png, width, height, channels, pixels,
                                   "the image as PNG");
}

void encodeImageFile(const std::filesystem::path& path, int width, int height, int channels,
                     std::span<const std::uint8_t> pixels) {
    // Checked before the extension is looked at, so bad dimensions are reported ahead of an
    // unknown format.
    checkPixels(width, height, channels, pixels);
    std::string extension = path.extension().string();
    // Lower-casing lets "A.PNG" match ".png". The lambda takes unsigned char because std::tolower
    // is undefined for the negative values a plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string what = "the image '" + path.string() + "'";
    // The whole file is encoded in memory first, so an unknown extension or a failed encoding
    // throws before anything is written to the path.
    Bytes out;
    if (extension == ".png") {
        out = encodePng(width, height, channels, pixels);
    } else if (extension == ".bmp") {
        out = image_codec::writeImage(image_codec::WrittenFormat::bmp, width, height, channels, pixels, what);
    } else if (extension == ".tga") {
        out = image_codec::writeImage(image_codec::WrittenFormat::tga, width, height, channels, pixels, what);
    } else {
        // A path without an extension ends here, and so does ".jpg": JPEG can be decoded but not
        // written.
        throw Error("Cannot tell the image format of '" + path.string() + "': use .png, .bmp or .tga");
    }
    writeFile(path, out);
}

}  // namespace platform
