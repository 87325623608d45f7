// Writing puppet files for tests and content: the container around a JSON
// model, its texture blobs and extension records. The puppet library itself
// only reads containers. Depends on the puppet library (for the model's own
// JSON writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/core/puppet.hpp"

namespace puppet_writer {

struct TextureBlob {
    // Encoded image bytes (PNG, JPEG, BMP, TGA); empty makes an empty slot.
    std::vector<std::uint8_t> bytes;
    // Written as is; readers skip it.
    std::uint8_t encoding = 0;
};

struct Extension {
    std::string name;
    std::vector<std::uint8_t> payload;
};

struct Container {
    std::string json;
    std::vector<TextureBlob> textures;
    // No extension section at all when empty and `writeExtensionSection` is false.
    std::vector<Extension> extensions;
    bool writeExtensionSection = false;
};

std::vector<std::uint8_t> writeContainer(const Container& container);
// The puppet's payload as Puppet::serialize writes it.
std::string modelJson(const ombrel::Puppet& puppet);

}  // namespace puppet_writer
