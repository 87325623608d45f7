// The puppet library's own OpenGL texture (mipmapped, trilinear, transparent
// border, anisotropic), the decoding of image blobs from puppet files, and the
// texture loading pass through which parts take a file's textures by slot
// number while it is read. Needs a current GL context; per thread. Depends on
// platform (GL entry points, image codec) and omath.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/error.hpp"
#include "platform/file.hpp"
#include "platform/gl.hpp"
#include "platform/gl_object.hpp"

namespace ombrel {

// GL_RED, GL_RG, GL_RGB for 1, 2, 3 channels; GL_RGBA for 4 and anything else.
GLenum colorModeForChannels(int channels) noexcept;

struct DecodedImage {
    platform::Bytes data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Channels as stored in the image (and in `data`).
    int channels = 0;
    // Channels the texture is to have.
    int convChannels = 0;

    // Decodes PNG, JPEG, BMP or TGA with the stored channel count; raises with
    // the decoder's reason alone. `channels` 0 makes convChannels the stored count.
    static DecodedImage fromMemory(std::span<const std::uint8_t> bytes, int channels = 0);
};

class Texture {
  public:
    // `data` holds width × height × inChannels bytes, rows packed, top first.
    Texture(std::span<const std::uint8_t> data, int width, int height, int inChannels = 4,
            int outChannels = 4);
    static Texture fromDecodedImage(const DecodedImage& image);
    // Raises "REASON: PATH" when the file cannot be read or decoded.
    static Texture fromFile(const std::filesystem::path& path, int channels = 0);

    Texture(Texture&& other) noexcept = default;
    Texture& operator=(Texture&& other) noexcept = default;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    GLenum colorMode() const noexcept { return outColorMode_; }
    GLenum inputColorMode() const noexcept { return inColorMode_; }
    int channels() const noexcept { return channels_; }
    // The halves of the size, truncated.
    omath::vec2i center() const noexcept { return omath::vec2i(width_ / 2, height_ / 2); }
    omath::vec2i size() const noexcept { return omath::vec2i(width_, height_); }
    std::uint32_t uuid() const noexcept { return uuid_; }
    GLuint getTextureId() const noexcept { return texture_.name(); }

    // Nearest filtering (sampled with anisotropy 1, so that texels stay
    // exact), or trilinear with the texture's own anisotropy.
    void setFiltering(bool nearest);
    // Limited to 1 .. the driver's maximum; it takes effect while the
    // filtering is not nearest.
    void setAnisotropy(float value);
    // Both axes; the border colour is transparent black.
    void setWrapping(GLint mode);
    // The whole image in the input format, then mipmaps.
    void setData(std::span<const std::uint8_t> data);
    void generateMipmaps();
    // Raises when the rectangle leaves the texture; nothing is uploaded then.
    void setDataRegion(std::span<const std::uint8_t> data, int x, int y, int width, int height,
                       int channels = 4);
    // Texture unit min(unit, 31) stays active.
    void bind(unsigned unit = 0) const;
    // Level 0 as width × height × channels bytes; with `unmultiply`, a 4-channel
    // texture has its alpha divided out.
    platform::Bytes readPixels(bool unmultiply = false) const;
    // PNG, BMP or TGA by the path's extension, alpha divided out.
    void saveToFile(const std::filesystem::path& path) const;
    // Deletes the GL texture; the name becomes 0.
    void dispose();

    static float maxAnisotropy();

  private:
    platform::TextureObject texture_;
    int width_ = 0;
    int height_ = 0;
    GLenum inColorMode_ = 0;
    GLenum outColorMode_ = 0;
    int channels_ = 0;
    std::uint32_t uuid_ = 0;
    // GL's initial value until the constructor sets the texture's own.
    float anisotropy_ = 1.0f;
    bool nearest_ = false;

    void applyAnisotropy();
};

// For every whole RGBA pixel with alpha a > 0, each colour byte c becomes
// c × 255 / a (integer division, at most 255).
void unpremultiplyAlpha(std::span<std::uint8_t> pixels) noexcept;

// The texture loading pass of a puppet file read.
bool textureLoadPassActive() noexcept;
// Raises "Texture loading pass already started!" while a pass is active.
void startTextureLoadPass();
// Raises "Texture loading pass not started!" outside a pass.
void endTextureLoadPass();
void addLoadedTexture(std::shared_ptr<Texture> texture);
// Raises outside a pass and for a slot the file does not have.
std::shared_ptr<Texture> getLoadedTexture(std::size_t slot);

}  // namespace ombrel
