/*
 * Turns the bytes of a puppet file into a Puppet, throwing on a bad marker, a short file or an
 * exceeded limit. A single Cursor moves through the container: it steps over the JSON text, loads
 * the textures behind it, and only then is the text parsed and the model built, while the texture
 * loading pass is still open. Extension records come last, once the pass has ended. Error exits
 * rely on PassGuard to close the pass.
 */
#include "ombrel/fmt/package.hpp"

#include <cstring>
#include <string_view>

#include "ombrel/core/texture.hpp"

namespace ombrel {

namespace {

// One flag per thread: a read on one thread does not set it for another.
bool& loadingFlag() {
    thread_local bool flag = false;
    return flag;
}

// The explicit length keeps the closing zero byte in the comparison; built from the literal alone,
// the view would stop at seven characters.
constexpr std::string_view magic{"TRNSRTS\0", 8};
constexpr std::string_view textureMarker = "TEX_SECT";
constexpr std::string_view extensionMarker = "EXT_SECT";

// Reads the container front to back; every read checks that the bytes are there.
class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t position() const noexcept { return position_; }
    void seek(std::uint64_t position) noexcept { position_ = position; }
    std::uint64_t remaining() const noexcept {
        // seek does not check its target, so the position may lie beyond the end. That counts as
        // nothing remaining, which makes startsWith false and any take of one byte or more throw.
        return position_ <= bytes_.size() ? bytes_.size() - position_ : 0;
    }
    bool startsWith(std::string_view marker) const noexcept {
        return remaining() >= marker.size() &&
               std::memcmp(bytes_.data() + position_, marker.data(), marker.size()) == 0;
    }

    std::uint32_t u32(std::string_view what) {
        const auto b = take(4, what);
        // Big-endian: 00 00 01 02 gives 258. Each byte is widened to unsigned first, as a top byte
        // of 0x80 or more would otherwise be shifted into the sign bit of an int.
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               std::uint32_t{b[3]};
    }

    std::span<const std::uint8_t> take(std::uint64_t count, std::string_view what) {
        // Compared with what remains rather than added to the position, so a huge count cannot
        // wrap around and pass.
        if (count > remaining()) {
            throw Error(platform::format(
                "The puppet file is cut short: %s needs %s bytes at offset %s, but the file has "
                "%s bytes",
                what, count, position_, bytes_.size()));
        }
        const auto start = static_cast<std::size_t>(position_);
        position_ += count;
        return bytes_.subspan(start, static_cast<std::size_t>(count));
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// Ends the texture loading pass when the read stops early.
class PassGuard {
  public:
    PassGuard() { startTextureLoadPass(); }
    ~PassGuard() {
        if (active_ && textureLoadPassActive()) endTextureLoadPass();
    }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;
    void end() {
        // Cleared first, so the destructor will not end the pass a second time.
        active_ = false;
        endTextureLoadPass();
    }

  private:
    bool active_ = true;
};

// What one puppet's textures may take: even an empty slot is a texture
// object of the driver's, and a few bytes of PNG can hold a page of pixels.
constexpr std::uint32_t largestTextureCount = 65536;
// 268,435,456 pixels over all textures together: sixteen of 4096 by 4096 reach it exactly and are
// accepted, one pixel more is refused.
constexpr std::uint64_t largestTexturePixels = std::uint64_t{1} << 28;

std::vector<std::shared_ptr<Texture>> readTextures(Cursor& cursor) {
    const std::uint32_t count = cursor.u32("the texture count");
    if (count > largestTextureCount) {
        throw Error(platform::format(
            "The puppet file declares %s texture records, more than the %s a puppet may have", count,
            largestTextureCount));
    }
    std::vector<std::shared_ptr<Texture>> slots;
    std::uint64_t pixels = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string record = platform::format("texture record %s", i);
        const std::uint32_t length = cursor.u32(record);
        // The encoding byte is skipped unread. It is there even for an empty record and is not
        // counted in the length.
        cursor.take(1, record);
        std::shared_ptr<Texture> texture;
        if (length == 0) {
            texture = std::make_shared<Texture>(std::span<const std::uint8_t>(), 0, 0, 4, 4);
        } else {
            const DecodedImage image = DecodedImage::fromMemory(cursor.take(length, record), 0);
            // Widened before multiplying, so the product is formed in 64 bits. The sum is checked
            // after decoding, when the size is known, but before the texture is made.
            pixels += std::uint64_t{image.width} * image.height;
            if (pixels > largestTexturePixels) {
                throw Error(
                    platform::format("The puppet's textures pass %s pixels in all at %s, more than the %s a "
                                     "puppet may have",
                                     pixels, record, largestTexturePixels));
            }
            texture = std::make_shared<Texture>(Texture::fromDecodedImage(image));
        }
        // Empty records are registered too, so that a slot number stays equal to the record's
        // position in the file.
        addLoadedTexture(texture);
        slots.push_back(std::move(texture));
    }
    return slots;
}

void readExtensions(Cursor& cursor, Puppet& puppet) {
    if (!cursor.startsWith(extensionMarker)) return;
    cursor.take(extensionMarker.size(), "the extension marker");
    const std::uint32_t count = cursor.u32("the extension count");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string record = platform::format("extension record %s", i);
        const auto name = cursor.take(cursor.u32(record), record);
        const auto payload = cursor.take(cursor.u32(record), record);
        // When a name occurs twice, the later payload replaces the earlier one.
        puppet.extData.insert_or_assign(std::string(name.begin(), name.end()),
                                        std::vector<std::uint8_t>(payload.begin(), payload.end()));
    }
}

}  // namespace

bool loadingFromFile() noexcept { return loadingFlag(); }

std::unique_ptr<Puppet> deserializePuppet(json::Value payload) {
    auto puppet = std::make_unique<Puppet>();
    json::raiseIf(puppet->deserialize(payload));
    return puppet;
}

std::unique_ptr<Puppet> readPuppetFile(std::span<const std::uint8_t> bytes) {
    loadingFlag() = true;
    Cursor cursor(bytes);
    if (!cursor.startsWith(magic)) throw Error("Invalid data format for OLM puppet");
    cursor.seek(magic.size());
    // A file that ends inside the JSON length has no texture section either.
    if (cursor.remaining() < 4) throw Error("Expected Texture Blob section, got nothing!");
    const std::uint32_t jsonLength = cursor.u32("the JSON length");
    const std::uint64_t jsonStart = cursor.position();
    // The sum is 64-bit and cannot wrap for any 32-bit length. With a length of 100, the text
    // starts at 12 and the marker must stand at 112.
    cursor.seek(jsonStart + jsonLength);
    // Finding the marker here also proves that the whole JSON text lies within the bytes, which
    // the view below depends on.
    if (!cursor.startsWith(textureMarker)) throw Error("Expected Texture Blob section, got nothing!");
    const std::string_view jsonText(reinterpret_cast<const char*>(bytes.data()) + jsonStart, jsonLength);
    cursor.seek(cursor.position() + textureMarker.size());

    PassGuard pass;
    // Loaded before the model is read, because parts pick their textures by slot number while
    // deserializing.
    std::vector<std::shared_ptr<Texture>> slots = readTextures(cursor);
    // The texture section follows the text: usually enough to parse it in place.
    const json::Document document =
        json::Document::parse(jsonText, bytes.size() - static_cast<std::size_t>(jsonStart + jsonLength));
    std::unique_ptr<Puppet> puppet = deserializePuppet(document.root());
    puppet->textureSlots = std::move(slots);
    // The filtering choice is part of the model, so it can be applied only after deserializing.
    for (const auto& texture : puppet->textureSlots) texture->setFiltering(puppet->meta.preservePixels);
    pass.end();
    readExtensions(cursor, *puppet);
    return puppet;
}

}  // namespace ombrel
