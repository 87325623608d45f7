// The engine's OpenGL texture (8-bit channels) and the decoding of image
// files and bytes into RGBA pixels for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/file.hpp"
#include "platform/gl.hpp"
#include "platform/gl_object.hpp"

namespace engine {

// Decoded pixels: always 4 channels, R, G, B, A, straight alpha, top row first.
struct ImageData {
    platform::Bytes data;
    int width = 0;
    int height = 0;
};

// Decoding failures raise "PATH: REASON" (or "NAME: REASON").
[[nodiscard]] ImageData loadImageFile(const std::filesystem::path& path);
[[nodiscard]] ImageData loadImageBytes(std::span<const std::uint8_t> encoded, std::string_view name);

// GL_RED, GL_RG, GL_RGB or GL_RGBA for 1 to 4 channels; throws otherwise.
GLenum colorFormatForChannels(int channels);

class Texture {
  public:
    // Uploads width × height pixels of `channels` bytes, rows padded to
    // `alignment`; linear filtering, clamped to a transparent border.
    Texture(std::span<const std::uint8_t> pixels, int width, int height, int channels = 4, int alignment = 4);
    [[nodiscard]] static Texture fromFile(const std::filesystem::path& path);
    [[nodiscard]] static Texture fromBytes(std::span<const std::uint8_t> encoded, std::string_view name);
    // A texture whose every texel is zero.
    [[nodiscard]] static Texture blank(int width, int height, int channels, int alignment);

    Texture(Texture&& other) noexcept = default;
    Texture& operator=(Texture&& other) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    GLenum format() const { return format_; }
    GLuint id() const { return texture_.name(); }

    void setFiltering(GLint filter);
    void setWrapping(GLint mode);
    void setData(std::span<const std::uint8_t> pixels);
    // Writes a region of its own rows (width × channels bytes, padded to the
    // alignment); refuses regions outside the texture before uploading.
    void setDataRegion(std::span<const std::uint8_t> pixels, int x, int y, int width, int height);
    // Binds to GL_TEXTURE0 + unit (at most 31); that unit stays active.
    void bind(unsigned unit = 0) const;

  private:
    Texture(int width, int height, int channels, int alignment, bool zeroed);
    void clearToZero();
    [[nodiscard]] bool clearThroughFramebuffer();
    platform::TextureObject texture_;
    int width_ = 0;
    int height_ = 0;
    GLenum format_ = GL_RGBA;
    int alignment_ = 4;
};

}  // namespace engine
