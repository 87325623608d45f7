// Fuzz target: a puppet's JSON model alone (no textures, nothing drawn), read
// as the game reads it from a file, both ways the reader parses: in place,
// when the file holds simdjson's padding after the text, and from a padded
// copy when it does not. Both must give the same model or the same refusal.
// The model is then written and read back twice: every written model reads
// back, and the writings after the first agree.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/gl_window.hpp"
#include "fuzz/harness.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"
#include "tools/puppet_writer/container.hpp"

namespace {

enum class Parse { copied, inPlace };

std::unique_ptr<ombrel::Puppet> readModel(std::string json, Parse parse = Parse::copied) {
    puppet_writer::Container container;
    container.json = std::move(json);
    if (parse == Parse::inPlace) {
        // Bytes after the texture section: the text is then followed by enough
        // of the file to be parsed where it lies. Quotes, so that a parse that
        // ran on past the text would not end where the text does.
        container.extensions.push_back(
            {"padding", std::vector<std::uint8_t>(simdjson::SIMDJSON_PADDING, '"')});
    }
    return ombrel::readPuppetFile(puppet_writer::writeContainer(container));
}

// Meshes have their GL buffers from the moment they are read.
bool startRenderer() {
    fuzz::openWindow(64, 64);
    ombrel::initPuppetRenderer();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool started = startRenderer();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string written;
    const std::string refusal = fuzz::readRefusingDamage(
        [&] { written = puppet_writer::modelJson(*readModel(input, Parse::copied)); });
    std::string writtenInPlace;
    const std::string refusalInPlace = fuzz::readRefusingDamage(
        [&] { writtenInPlace = puppet_writer::modelJson(*readModel(input, Parse::inPlace)); });
    if (refusal != refusalInPlace || written != writtenInPlace) {
        fuzz::fail("parse in place", "the text read in place differs from its copy\ncopy:     " + refusal +
                                         written + "\nin place: " + refusalInPlace + writtenInPlace);
    }
    if (!refusal.empty()) return 0;

    // The first writing may drop what the model does not keep (nodes that
    // are never saved); from then on the text must stay the same.
    std::string texts[2];
    for (std::string& text : texts) {
        try {
            text = puppet_writer::modelJson(*readModel(written));
        } catch (const std::exception& error) {
            fuzz::fail("round trip", std::string("a written model does not read back: ") + error.what() +
                                         "\nwritten: " + written);
        }
        written = text;
    }
    if (texts[0] != texts[1]) {
        fuzz::fail("round trip", "a model read back and written again changed\nbefore: " + texts[0] +
                                     "\nafter:  " + texts[1]);
    }
    return 0;
}
