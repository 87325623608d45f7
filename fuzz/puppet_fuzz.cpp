// Fuzz target: a puppet file read as the game reads a character (container,
// textures, model) and its first frame updated and drawn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fuzz/gl_window.hpp"
#include "fuzz/harness.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"

namespace {

constexpr int sceneWidth = 64;
constexpr int sceneHeight = 64;

bool startRenderer() {
    fuzz::openWindow(sceneWidth, sceneHeight);
    ombrel::initPuppetRenderer();
    ombrel::setViewportSize(sceneWidth, sceneHeight);
    fuzz::requireNoGlError("the renderer started");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool started = startRenderer();
    fuzz::readRefusingDamage([&] {
        const std::unique_ptr<ombrel::Puppet> puppet =
            ombrel::readPuppetFile(std::span(data, size));
        ombrel::beginScene();
        puppet->update();
        puppet->draw();
        ombrel::endScene();
    });
    fuzz::requireNoGlError("a puppet file was read and drawn");
    return 0;
}
