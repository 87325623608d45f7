// The JPEG codec of the image reader, through libjpeg-turbo's TurboJPEG
// API: one decompression into the pixels' storage, Adobe CMYK turned into
// RGB as stb did. Depends on libjpeg-turbo, the header checks and the
// shared pixels.
#define OM_IMAGE_MODULE_SOURCE
#include "jpeg.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/error.hpp"
#include "pixels.hpp"

namespace platform::image_codec {

namespace {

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

}  // namespace

void decodeJpeg(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels) {
    const JpegDecoder decoder;
    // Four components are Adobe CMYK or YCCK, which libjpeg gives as CMYK.
    const bool cmyk = header.components == 4;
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

}  // namespace platform::image_codec
