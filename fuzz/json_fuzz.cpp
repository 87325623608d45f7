// Fuzz target: a puppet's JSON model alone (no textures, nothing drawn), read
// as the game reads it from a file, then written and read back twice: every
// written model reads back, and the writings after the first agree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/gl_window.hpp"
#include "fuzz/harness.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"
#include "tools/puppet_writer/container.hpp"

namespace {

std::unique_ptr<ombrel::Puppet> readModel(std::string json) {
    puppet_writer::Container container;
    container.json = std::move(json);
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
    std::string written;
    fuzz::readRefusingDamage([&] {
        written = puppet_writer::modelJson(
            *readModel(std::string(reinterpret_cast<const char*>(data), size)));
    });
    if (written.empty()) return 0;
    // The first writing may drop what the model does not keep (nodes that
    // are never saved); from then on the text must stay the same.
    std::string texts[2];
    for (std::string& text : texts) {
        try {
            text = puppet_writer::modelJson(*readModel(written));
        } catch (const std::exception& error) {
            fuzz::fail("round trip", std::string("a written model does not read back: ") +
                                         error.what() + "\nwritten: " + written);
        }
        written = text;
    }
    if (texts[0] != texts[1]) {
        fuzz::fail("round trip", "a model read back and written again changed\nbefore: " +
                                     texts[0] + "\nafter:  " + texts[1]);
    }
    return 0;
}
