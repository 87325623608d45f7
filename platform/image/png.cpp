// The PNG codec of the image reader, through libpng: the input read from
// memory, its errors turned into platform::Error with libpng's reason, and
// the rows transformed to 8-bit channels as stb gave them. Depends on
// libpng, the header checks and the shared pixels.
#define OM_IMAGE_MODULE_SOURCE
#include "png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/error.hpp"
#include "pixels.hpp"

namespace platform::image_codec {

namespace {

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
    const bool alpha =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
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

}  // namespace

void decodePng(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels) {
    PngReader(bytes).decode(header, channels, pixels);
}

}  // namespace platform::image_codec
