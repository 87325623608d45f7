/*
 * Decodes images to RGBA and manages the storage, sampling state and uploads of a 2D texture. Both
 * ways of making a texture go through the private constructor, which checks the size and sets the
 * parameters; pixels then arrive through setData, while a blank texture is cleared by the first of
 * three methods that works. Format and row alignment are fixed at construction and decide how many
 * bytes an upload must supply. Platform errors leave as EngineError. Setters and uploads bind to
 * unit 0 and leave that unit active with this texture on it.
 */
#include "engine/render/texture.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error.hpp"
#include "platform/error.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"

namespace engine {

namespace {

// The reverse of colorFormatForChannels; the default case serves GL_RGBA, the one other format
// that function returns.
int channelsOf(GLenum format) {
    switch (format) {
        case GL_RED: return 1;
        case GL_RG: return 2;
        case GL_RGB: return 3;
        default: return 4;
    }
}

std::size_t rowBytes(int width, int channels) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
}

// Rounds up to a multiple of the alignment: 5 RGB pixels take 15 bytes, and with alignment 4 that
// gives (15 + 3) / 4 * 4 = 16.
std::size_t paddedRowBytes(int width, int channels, int alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    return (rowBytes(width, channels) + align - 1) / align * align;
}

// Bytes OpenGL reads for `rows` rows of `width` pixels: every row but the
// last is padded to the alignment.
std::size_t uploadSize(int width, int rows, int channels, int alignment) {
    // Without this test, zero rows would make rows - 1 wrap to a huge unsigned count. For 5 by 2
    // RGB pixels with alignment 4 the result is 16 + 15 = 31 bytes.
    if (width <= 0 || rows <= 0) return 0;
    return paddedRowBytes(width, channels, alignment) * static_cast<std::size_t>(rows - 1) +
           rowBytes(width, channels);
}

// Refused before any OpenGL object exists.
void requireDriverSize(int width, int height) {
    try {
        // The platform's error is rethrown as EngineError, the type that namedTexture catches to
        // put the image's name in front.
        platform::requireTextureSize(width, height);
    } catch (const platform::Error& error) {
        throw EngineError(error.what());
    }
}

// Texture creation from a decoded image, its failures named like decoding's.
template <class Source>
Texture namedTexture(const ImageData& image, const Source& name) {
    try {
        // RGBA rows are multiples of 4 bytes at any width, so tightly packed decoded pixels
        // already satisfy alignment 4.
        return Texture(image.data, image.width, image.height, 4, 4);
    } catch (const EngineError& error) {
        throw EngineError(platform::format("%s: %s", name, error.what()));
    }
}

ImageData toImageData(platform::Image image) {
    return ImageData{std::move(image.pixels), image.width, image.height};
}

}  // namespace

ImageData loadImageFile(const std::filesystem::path& path) {
    try {
        return toImageData(platform::decodeImageFile(path, 4));
    } catch (const platform::Error& error) {
        throw EngineError(path.string() + ": " + error.what());
    }
}

ImageData loadImageBytes(std::span<const std::uint8_t> encoded, std::string_view name) {
    try {
        return toImageData(platform::decodeImage(encoded, 4));
    } catch (const platform::Error& error) {
        throw EngineError(std::string(name) + ": " + error.what());
    }
}

GLenum colorFormatForChannels(int channels) {
    switch (channels) {
        case 1: return GL_RED;
        case 2: return GL_RG;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: throw EngineError("Invalid color channel count");
    }
}

// An unknown channel count throws in the initialiser list, before the size check. With zeroed
// false no storage is allocated here: the delegating pixel constructor does that through setData.
Texture::Texture(int width, int height, int channels, int alignment, bool zeroed)
    : width_(width), height_(height), format_(colorFormatForChannels(channels)), alignment_(alignment) {
    requireDriverSize(width, height);
    texture_ = platform::TextureObject::generate();
    if (zeroed) {
        // An empty span makes setData pass a null pointer, which allocates the storage without
        // filling it; clearToZero needs that storage to exist.
        setData({});
        clearToZero();
    }
    setFiltering(GL_LINEAR);
    setWrapping(GL_CLAMP_TO_BORDER);
}

// New storage holds undefined texels (drivers that fill it with zeros do
// so on their own account), so it is cleared, in place where the context
// can: an atlas page is 256 MiB.
void Texture::clearToZero() {
    const platform::GlApi& gl = platform::gl();
    // The entry point is tested as well as the version or extension, since it is called through a
    // pointer. Null data in the call below means fill with zeros.
    if (gl.glClearTexImage != nullptr && platform::glOffers(4, 4, "GL_ARB_clear_texture")) {
        gl.glClearTexImage(texture_.name(), 0, format_, GL_UNSIGNED_BYTE, nullptr);
        return;
    }
    if (clearThroughFramebuffer()) return;
    // Zero rows in strips, so that no zero buffer as big as the texture is needed.
    const std::size_t stride = paddedRowBytes(width_, channelsOf(format_), alignment_);
    // Strips hold about 4 MiB: an RGBA page 8192 wide has a stride of 32768 bytes, so 128 rows go
    // at once. The inner max calls prevent a division by zero and keep the clamp's upper bound
    // from falling below its lower one.
    const int rowsPerStrip = std::clamp(
        static_cast<int>((std::size_t{4} << 20) / std::max<std::size_t>(stride, 1)), 1, std::max(height_, 1));
    const std::vector<std::uint8_t> zeros(stride * static_cast<std::size_t>(rowsPerStrip), 0);
    for (int y = 0; y < height_; y += rowsPerStrip) {
        // The last strip is cut to the rows that remain, or the bounds check in setDataRegion
        // would refuse it.
        setDataRegion(zeros, 0, y, width_, std::min(rowsPerStrip, height_ - y));
    }
}

// Clears the texture as the colour target of a framebuffer of its own; the
// caller's framebuffer, scissor test and colour mask stay as they were.
// False when the driver cannot draw into the format.
bool Texture::clearThroughFramebuffer() {
    const platform::GlApi& gl = platform::gl();
    GLint drawn = 0;
    // Only the draw binding is saved, because only GL_DRAW_FRAMEBUFFER is rebound below; the read
    // framebuffer is not touched.
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    const platform::FramebufferObject framebuffer = platform::FramebufferObject::generate();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer.name());
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.name(), 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // glClearBufferfv obeys the scissor box and the colour mask, so either one left as the
        // caller set it could keep some texels or channels from being cleared.
        const GLboolean scissored = gl.glIsEnabled(GL_SCISSOR_TEST);
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        gl.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLfloat zero[4] = {0, 0, 0, 0};
        gl.glClearBufferfv(GL_COLOR, 0, zero);
        gl.glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissored == GL_TRUE) gl.glEnable(GL_SCISSOR_TEST);
    }
    // Runs for an incomplete framebuffer too, so the strip fallback starts with the caller's
    // binding back in place.
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    return complete;
}

Texture::Texture(std::span<const std::uint8_t> pixels, int width, int height, int channels, int alignment)
    : Texture(width, height, channels, alignment, false) {
    // Checked before the upload because OpenGL gets a bare pointer and would read past the end of
    // a short span.
    const std::size_t needed = uploadSize(width, height, channels, alignment);
    if (pixels.size() < needed) {
        throw EngineError(
            platform::format("Texture data holds %s bytes where %s are needed", pixels.size(), needed));
    }
    setData(pixels);
}

Texture Texture::fromFile(const std::filesystem::path& path) {
    // Decoding runs before namedTexture is entered, so its error, which already starts with the
    // path, does not get the prefix twice.
    return namedTexture(loadImageFile(path), path.string());
}

Texture Texture::fromBytes(std::span<const std::uint8_t> encoded, std::string_view name) {
    return namedTexture(loadImageBytes(encoded, name), name);
}

Texture Texture::blank(int width, int height, int channels, int alignment) {
    return Texture(width, height, channels, alignment, true);
}

void Texture::setFiltering(GLint filter) {
    bind(0);
    const platform::GlApi& gl = platform::gl();
    // A new texture's minifying filter expects mipmaps, and setData fills only level 0; until this
    // is changed to a filter without mipmaps the texture is incomplete for sampling.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void Texture::setWrapping(GLint mode) {
    bind(0);
    const platform::GlApi& gl = platform::gl();
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void Texture::setData(std::span<const std::uint8_t> pixels) {
    bind(0);
    const platform::GlApi& gl = platform::gl();
    // Unpack alignment belongs to the context, not to the texture, so it is set before each
    // upload. A non-empty span must hold the whole image in this row layout.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format_), width_, height_, 0, format_,
                    GL_UNSIGNED_BYTE, pixels.empty() ? nullptr : pixels.data());
}

void Texture::setDataRegion(std::span<const std::uint8_t> pixels, int x, int y, int width, int height) {
    bind(0);
    // The far edge may touch the bound: in a texture 256 wide, x 246 with width 10 passes, while x
    // 250 fails and the message reports 260.
    if (x < 0 || x + width > width_) {
        throw EngineError(
            platform::format("x offset is out of bounds (xoffset=%s, xbound=%s)", x + width, width_));
    }
    if (y < 0 || y + height > height_) {
        throw EngineError(
            platform::format("y offset is out of bounds (yoffset=%s, ybound=%s)", y + height, height_));
    }
    const std::size_t needed = uploadSize(width, height, channelsOf(format_), alignment_);
    if (pixels.size() < needed) {
        throw EngineError(
            platform::format("Texture region holds %s bytes where %s are needed", pixels.size(), needed));
    }
    const platform::GlApi& gl = platform::gl();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format_, GL_UNSIGNED_BYTE, pixels.data());
}

void Texture::bind(unsigned unit) const {
    const platform::GlApi& gl = platform::gl();
    gl.glActiveTexture(GL_TEXTURE0 + std::min(unit, 31u));
    gl.glBindTexture(GL_TEXTURE_2D, texture_.name());
}

}  // namespace engine
