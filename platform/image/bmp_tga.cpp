// The BMP and TGA codec of the image reader: stb_image compiled here, static
// and for those two formats alone, its allocations hooked so that it writes
// the result into the pixels' own storage. Depends on stb_image, the header
// checks and the shared pixels.
#define OM_IMAGE_MODULE_SOURCE
#include "bmp_tga.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/format.hpp"
#include "platform/image.hpp"
#include "pixels.hpp"

namespace platform::image_codec::stb_hooks {
// Inlined into stb's allocation calls: see StbTarget.
[[gnu::always_inline]] inline void* allocate(std::size_t size) noexcept;
void* reallocate(void* block, std::size_t size) noexcept;
void release(void* block) noexcept;
}  // namespace platform::image_codec::stb_hooks

#define STBI_MALLOC(size) platform::image_codec::stb_hooks::allocate(size)
#define STBI_REALLOC(block, size) platform::image_codec::stb_hooks::reallocate(block, size)
#define STBI_FREE(block) platform::image_codec::stb_hooks::release(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace platform::image_codec {

namespace {

// stb's allocations go through here: the one as large as the result is
// made as the result's own storage, so nothing is copied afterwards; every
// other allocation is stb's own and freed by it.
//
// The result's storage is allocated inside the hook, which is inlined into
// stb, and not handed over ready-made. stb keeps its decoding state in
// memory (its address escapes into the read callback), and a pointer read
// back from elsewhere may, for all the compiler knows, point into it: stb's
// loops would then reload and store that state around every byte they
// write. A block the compiler sees being allocated points nowhere else.
struct StbTarget {
    Bytes* pixels = nullptr;
    std::size_t size = 0;
    bool taken = false;
};

thread_local StbTarget stbTarget;

void decodeWithStb(std::span<const std::uint8_t> bytes, int channels, const Header& header, Bytes& pixels) {
    // Always RGBA, the count the engine asks for, then converted: stb's
    // loops, compiled for that one constant count, test it nowhere.
    constexpr int decoded = 4;
    const auto count = static_cast<std::size_t>(pixelCount(header));
    stbTarget = StbTarget{&pixels, count * decoded, false};
    int width = 0;
    int height = 0;
    int stored = 0;
    stbi_uc* result = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                            &stored, decoded);
    const bool inPlace = result != nullptr && result == pixels.data();
    stbTarget = StbTarget{};
    if (result == nullptr) {
        const char* reason = stbi_failure_reason();
        if (reason != nullptr && std::string_view(reason) == "outofmem") {
            throw Error(format("not enough memory for %s x %s pixels", header.width, header.height));
        }
        throw Error(reason != nullptr ? reason : "unknown image decoding failure");
    }
    const std::unique_ptr<stbi_uc, void (*)(void*)> owned(inPlace ? nullptr : result, stbi_image_free);
    if (width != header.width || height != header.height) {
        throw Error("the image's size changed while it was decoded");
    }
    if (!inPlace) {
        allocatePixels(pixels, header, decoded);
        std::memcpy(pixels.data(), result, pixels.size());
    }
    convertChannels(pixels, count, decoded, channels);
}

}  // namespace

namespace stb_hooks {

inline void* allocate(std::size_t size) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && !target.taken && size == target.size) {
        try {
            Bytes fresh(size);
            void* block = fresh.data();
            *target.pixels = std::move(fresh);
            target.taken = true;
            return block;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // A single allocation past the budget is stb following a damaged header.
    if (size > imagePixelBudget * 4) return nullptr;
    return std::malloc(size);
}

void* reallocate(void* block, std::size_t size) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && target.taken && block == target.pixels->data()) {
        void* moved = std::malloc(size);
        if (moved != nullptr) std::memcpy(moved, block, std::min(size, target.size));
        target.taken = false;
        return moved;
    }
    if (size > imagePixelBudget * 4) return nullptr;
    return std::realloc(block, size);
}

void release(void* block) noexcept {
    StbTarget& target = stbTarget;
    if (target.pixels != nullptr && target.taken && block == target.pixels->data()) {
        target.taken = false;
        return;
    }
    std::free(block);
}

}  // namespace stb_hooks

void decodeBmpOrTga(std::span<const std::uint8_t> bytes, const Header& header, int channels, Bytes& pixels) {
    // A copy of the caller's header, which stb's byte stores could for all
    // the compiler knows overwrite: this one's fields it keeps in registers
    // through stb's loops.
    const Header checked = header;
    decodeWithStb(bytes, channels, checked, pixels);
}

}  // namespace platform::image_codec
