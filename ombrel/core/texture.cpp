/*
 * Uploads pixels into mipmapped GL textures, reads them back, and keeps the list that hands a
 * puppet file's textures out by slot. Encoded images are decoded first and then go through the one
 * constructor, which checks size and data before it creates the GL object. Setters, uploads and
 * readback bind the texture to unit 0 and leave it there, so callers must rebind what they had on
 * that unit. A load pass runs in order: start, add, get, end.
 */
#include "ombrel/core/texture.hpp"

#include <algorithm>
#include <utility>

#include "ombrel/core/uuid.hpp"
#include "ombrel/error.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"

namespace ombrel {

namespace {

struct LoadPass {
    bool active = false;
    std::vector<std::shared_ptr<Texture>> textures;
};

LoadPass& loadPass() {
    // One pass per thread, made on first use, so a file must be read on the thread that started
    // its pass.
    thread_local LoadPass pass;
    return pass;
}

// Widens each factor before multiplying, so the product is not limited to the range of int; a
// negative factor counts as 0.
std::size_t byteCount(int width, int height, int channels) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) *
           static_cast<std::size_t>(std::max(channels, 0));
}

}  // namespace

GLenum colorModeForChannels(int channels) noexcept {
    switch (channels) {
        case 1: return GL_RED;
        case 2: return GL_RG;
        case 3: return GL_RGB;
        default: return GL_RGBA;
    }
}

DecodedImage DecodedImage::fromMemory(std::span<const std::uint8_t> bytes, int channels) {
    platform::Image decoded;
    try {
        decoded = platform::decodeImage(bytes, 0);
    } catch (const platform::Error& error) {
        throw Error(error.what());
    }
    DecodedImage image;
    image.data = std::move(decoded.pixels);
    image.width = static_cast<std::uint32_t>(decoded.width);
    image.height = static_cast<std::uint32_t>(decoded.height);
    image.channels = decoded.storedChannels;
    // Only a request: the pixels stay as stored and GL converts them on upload. With 3 stored
    // channels and 4 asked for, alpha becomes 1.
    image.convChannels = channels != 0 ? channels : decoded.storedChannels;
    return image;
}

Texture::Texture(std::span<const std::uint8_t> data, int width, int height, int inChannels, int outChannels)
    : width_(width),
      height_(height),
      inColorMode_(colorModeForChannels(inChannels)),
      outColorMode_(colorModeForChannels(outChannels)),
      channels_(outChannels) {
    if (width < 0 || height < 0) {
        throw Error(platform::format("A texture cannot be %s by %s pixels", width, height));
    }
    const std::size_t needed = byteCount(width, height, inChannels);
    if (data.size() < needed) {
        throw Error(
            platform::format("Texture data of %s bytes is too short for %s by %s pixels "
                             "of %s channels (%s bytes)",
                             data.size(), width, height, inChannels, needed));
    }
    try {
        platform::requireTextureSize(width, height);
    } catch (const platform::Error& error) {
        throw Error(error.what());
    }
    texture_ = platform::TextureObject::generate();
    setData(data);
    setFiltering(false);
    setWrapping(GL_CLAMP_TO_BORDER);
    // Half the driver's maximum, which the clamp keeps at 1 or more: a maximum of 16 gives 8, a
    // maximum of 1 gives 1.
    setAnisotropy(maxAnisotropy() / 2);
    uuid_ = createUuid();
}

Texture Texture::fromDecodedImage(const DecodedImage& image) {
    return Texture(image.data, static_cast<int>(image.width), static_cast<int>(image.height), image.channels,
                   image.convChannels);
}

Texture Texture::fromFile(const std::filesystem::path& path, int channels) {
    platform::Image decoded;
    try {
        decoded = platform::decodeImageFile(path, 0);
    } catch (const platform::Error& error) {
        // The decoder's reason gets the path added here; errors from the constructor below pass
        // through without it.
        throw Error(platform::format("%s: %s", error.what(), path.string()));
    }
    const int stored = decoded.storedChannels;
    Texture texture(decoded.pixels, decoded.width, decoded.height, stored, channels != 0 ? channels : stored);
    texture.uuid_ = createUuid();
    return texture;
}

float Texture::maxAnisotropy() {
    GLfloat value = 1.0f;
    platform::gl().glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &value);
    return value;
}

void Texture::setFiltering(bool nearest) {
    const auto& gl = platform::gl();
    bind(0);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    nearest_ = nearest;
    applyAnisotropy();
}

void Texture::setAnisotropy(float value) {
    // The inner max keeps the upper bound from dropping under 1, as std::clamp needs ordered
    // bounds. The value is stored under nearest filtering too, ready for the switch back.
    anisotropy_ = std::clamp(value, 1.0f, std::max(1.0f, maxAnisotropy()));
    applyAnisotropy();
}

// Some drivers (Mesa's llvmpipe among them) sample anisotropically whatever
// the filters say, which blends neighbouring texels again: nearest filtering
// samples with 1, and the texture's own value comes back with the other.
void Texture::applyAnisotropy() {
    bind(0);
    const GLfloat applied = nearest_ ? 1.0f : anisotropy_;
    platform::gl().glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &applied);
}

void Texture::setWrapping(GLint mode) {
    const auto& gl = platform::gl();
    bind(0);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
    // With GL_CLAMP_TO_BORDER a sample outside the image has alpha 0 and so adds nothing under
    // premultiplied blending.
    const GLfloat border[4] = {0, 0, 0, 0};
    gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

// GL is told no length, so `data` must cover the full size in the input format; an empty span
// allocates storage with undefined contents.
void Texture::setData(std::span<const std::uint8_t> data) {
    const auto& gl = platform::gl();
    bind(0);
    // Rows are packed; at GL's default alignment of 4, a row of three RGB pixels would be read as
    // 12 bytes instead of 9.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(outColorMode_), width_, height_, 0, inColorMode_,
                    GL_UNSIGNED_BYTE, data.empty() ? nullptr : data.data());
    generateMipmaps();
}

void Texture::generateMipmaps() {
    bind(0);
    platform::gl().glGenerateMipmap(GL_TEXTURE_2D);
}

void Texture::setDataRegion(std::span<const std::uint8_t> data, int x, int y, int width, int height,
                            int channels) {
    if (x < 0 || x + width > width_) {
        throw Error(platform::format("x offset is out of bounds (xoffset=%s, xbound=%s)", x + width, width_));
    }
    if (y < 0 || y + height > height_) {
        throw Error(
            platform::format("y offset is out of bounds (yoffset=%s, ybound=%s)", y + height, height_));
    }
    const std::size_t needed = byteCount(width, height, channels);
    if (data.size() < needed) {
        throw Error(
            platform::format("Region data of %s bytes is too short for %s by %s pixels of "
                             "%s channels",
                             data.size(), width, height, channels));
    }
    const auto& gl = platform::gl();
    bind(0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, colorModeForChannels(channels),
                       GL_UNSIGNED_BYTE, data.data());
    // Without this the smaller levels would keep the old pixels. It rebuilds them for the whole
    // texture, however small the region.
    generateMipmaps();
}

void Texture::bind(unsigned unit) const {
    const auto& gl = platform::gl();
    gl.glActiveTexture(GL_TEXTURE0 + std::min(unit, 31u));
    gl.glBindTexture(GL_TEXTURE_2D, texture_.name());
}

platform::Bytes Texture::readPixels(bool unmultiply) const {
    platform::Bytes pixels(byteCount(width_, height_, channels_));
    if (pixels.empty()) return pixels;
    const auto& gl = platform::gl();
    bind(0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, outColorMode_, GL_UNSIGNED_BYTE, pixels.data());
    if (unmultiply && channels_ == 4) unpremultiplyAlpha(pixels);
    return pixels;
}

void Texture::saveToFile(const std::filesystem::path& path) const {
    platform::encodeImageFile(path, width_, height_, channels_, readPixels(true));
}

// Size, channels and uuid keep their values; only the GL object goes.
void Texture::dispose() { texture_ = platform::TextureObject(); }

void unpremultiplyAlpha(std::span<std::uint8_t> pixels) noexcept {
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        // Alpha 0 cannot be divided by; such a pixel keeps its bytes.
        if (alpha == 0) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            // 64 at alpha 128 gives 16320 / 128 = 127; 200 at alpha 100 gives 510 and is capped,
            // since the cast to a byte would wrap it.
            pixels[i + c] = static_cast<std::uint8_t>(std::min(255u, pixels[i + c] * 255u / alpha));
        }
    }
}

bool textureLoadPassActive() noexcept { return loadPass().active; }

void startTextureLoadPass() {
    LoadPass& pass = loadPass();
    if (pass.active) throw Error("Texture loading pass already started!");
    // The list is already empty, since ending a pass clears it. A read that fails must still end
    // its pass, or the next start on this thread raises.
    pass.active = true;
}

void endTextureLoadPass() {
    LoadPass& pass = loadPass();
    if (!pass.active) throw Error("Texture loading pass not started!");
    pass.active = false;
    // Drops the pass's references only; a texture that a part still shares lives on.
    pass.textures.clear();
}

void addLoadedTexture(std::shared_ptr<Texture> texture) {
    LoadPass& pass = loadPass();
    if (!pass.active) throw Error("Texture loading pass not started!");
    // The position in the list is the slot, counted from 0, so textures must be added in the
    // file's order.
    pass.textures.push_back(std::move(texture));
}

std::shared_ptr<Texture> getLoadedTexture(std::size_t slot) {
    const LoadPass& pass = loadPass();
    if (!pass.active) throw Error("Texture loading pass not started!");
    if (slot >= pass.textures.size()) {
        throw Error(platform::format("Texture slot %s does not exist: the puppet file has %s textures", slot,
                                     pass.textures.size()));
    }
    return pass.textures[slot];
}

}  // namespace ombrel
