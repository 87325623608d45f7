/*
 * Flattens a container into one byte vector in a fixed order: signature, JSON, textures, then
 * optional extensions. Lengths and counts go ahead of the data they describe, as 32-bit values.
 * One that does not fit throws, and the partial output is discarded.
 */
#include "tools/puppet_writer/container.hpp"

#include <limits>

#include "platform/format.hpp"

namespace puppet_writer {

namespace {

void appendU32(std::vector<std::uint8_t>& out, std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw ombrel::Error(platform::format("%s does not fit a 32-bit length", value));
    }
    // Most significant byte first: 258 becomes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

template <class Bytes>
void append(std::vector<std::uint8_t>& out, const Bytes& bytes) {
    for (const auto byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
}

}  // namespace

std::vector<std::uint8_t> writeContainer(const Container& container) {
    std::vector<std::uint8_t> out;
    // The explicit length keeps the trailing zero byte, which measuring the literal as a C string
    // would drop.
    append(out, std::string_view("TRNSRTS\0", 8));
    appendU32(out, container.json.size());
    append(out, container.json);
    append(out, std::string_view("TEX_SECT"));
    appendU32(out, container.textures.size());
    for (const TextureBlob& texture : container.textures) {
        // The length excludes the encoding byte, so an empty slot still takes five bytes.
        appendU32(out, texture.bytes.size());
        out.push_back(texture.encoding);
        append(out, texture.bytes);
    }
    // With the flag set and no extensions, the section is written with a zero count.
    if (container.writeExtensionSection || !container.extensions.empty()) {
        append(out, std::string_view("EXT_SECT"));
        appendU32(out, container.extensions.size());
        for (const Extension& extension : container.extensions) {
            appendU32(out, extension.name.size());
            append(out, extension.name);
            appendU32(out, extension.payload.size());
            append(out, extension.payload);
        }
    }
    return out;
}

std::string modelJson(const ombrel::Puppet& puppet) {
    ombrel::json::Writer writer;
    puppet.serialize(writer);
    return writer.take();
}

}  // namespace puppet_writer
