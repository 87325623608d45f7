// The image writer: stb_image_write compiled here, static, its allocations
// made to throw and freed by the caller when a write fails, so that it never
// writes through an allocation that failed. Depends on stb_image_write and
// the platform error.
#define OM_IMAGE_MODULE_SOURCE
#include "writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/error.hpp"

namespace platform::image_codec::stb_write_hooks {
[[gnu::returns_nonnull]] void* allocate(std::size_t size);
[[gnu::returns_nonnull]] void* reallocate(void* block, std::size_t size);
void release(void* block) noexcept;
}  // namespace platform::image_codec::stb_write_hooks

// Names alone, so that the casts around the calls stay stb's own.
#define STBIW_MALLOC platform::image_codec::stb_write_hooks::allocate
#define STBIW_REALLOC platform::image_codec::stb_write_hooks::reallocate
#define STBIW_FREE platform::image_codec::stb_write_hooks::release
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform::image_codec {

namespace stb_write_hooks {

namespace {

// Each of the writer's blocks starts with links to the others, so that the
// blocks of a write that failed can all be freed.
struct alignas(std::max_align_t) Links {
    Links* previous;
    Links* next;
};

thread_local Links* newest = nullptr;

void link(Links* links) {
    links->previous = nullptr;
    links->next = newest;
    if (newest != nullptr) newest->previous = links;
    newest = links;
}

void unlink(Links* links) {
    (links->previous != nullptr ? links->previous->next : newest) = links->next;
    if (links->next != nullptr) links->next->previous = links->previous;
}

Links* checkedBlock(void* block, std::size_t size) {
    if (size > SIZE_MAX - sizeof(Links)) throw std::bad_alloc();
    auto* links = static_cast<Links*>(std::realloc(block, sizeof(Links) + size));
    if (links == nullptr) throw std::bad_alloc();
    return links;
}

}  // namespace

void* allocate(std::size_t size) {
    Links* links = checkedBlock(nullptr, size);
    link(links);
    return links + 1;
}

void* reallocate(void* block, std::size_t size) {
    if (block == nullptr) return allocate(size);
    Links* links = static_cast<Links*>(block) - 1;
    unlink(links);
    try {
        links = checkedBlock(links, size);
    } catch (...) {
        link(links);
        throw;
    }
    link(links);
    return links + 1;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    Links* links = static_cast<Links*>(block) - 1;
    unlink(links);
    std::free(links);
}

// What a write that failed still held.
void releaseAll() noexcept {
    while (newest != nullptr) {
        Links* links = newest;
        newest = links->next;
        if (newest != nullptr) newest->previous = nullptr;
        std::free(links);
    }
}

}  // namespace stb_write_hooks

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// stb's writer of the format, into `out`; 0 where it failed.
int writeWithStb(WrittenFormat format, Bytes* out, int width, int height, int channels,
                 std::span<const std::uint8_t> pixels) {
    switch (format) {
        case WrittenFormat::png:
            return stbi_write_png_to_func(appendBytes, out, width, height, channels, pixels.data(),
                                          width * channels);
        case WrittenFormat::bmp:
            return stbi_write_bmp_to_func(appendBytes, out, width, height, channels, pixels.data());
        case WrittenFormat::tga:
            return stbi_write_tga_to_func(appendBytes, out, width, height, channels, pixels.data());
    }
    return 0;
}

}  // namespace

Bytes writeImage(WrittenFormat format, int width, int height, int channels,
                 std::span<const std::uint8_t> pixels, const std::string& what) {
    Bytes out;
    int written = 0;
    try {
        written = writeWithStb(format, &out, width, height, channels, pixels);
    } catch (const std::bad_alloc&) {
        stb_write_hooks::releaseAll();
        throw Error("Cannot encode " + what + ": not enough memory");
    }
    if (written == 0) throw Error("Cannot encode " + what);
    return out;
}

}  // namespace platform::image_codec
