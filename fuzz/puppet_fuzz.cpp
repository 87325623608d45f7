// Fuzz target: a puppet file read as the game reads a character (container,
// textures, model), then several frames updated and drawn as the game does,
// with every parameter written before each update: ordinary values, the
// ends of its range, NaN and the infinities. The clock steps as frames do,
// also by nothing and by a stall.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "fuzz/gl_window.hpp"
#include "fuzz/harness.hpp"
#include "ombrel/clock.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"

namespace {

constexpr int sceneWidth = 64;
constexpr int sceneHeight = 64;

double frameClock = 0;

bool startRenderer() {
    fuzz::openWindow(sceneWidth, sceneHeight);
    ombrel::initPuppetRenderer();
    ombrel::setViewportSize(sceneWidth, sceneHeight);
    ombrel::setTimeSource([] { return frameClock; });
    fuzz::requireNoGlError("the renderer started");
    return true;
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float values[] = {0.5f,  std::numeric_limits<float>::quiet_NaN(), 1.0f,  -infinity, 0.0f, infinity,
                            -1.0f, std::numeric_limits<float>::max(),       1e-30f};
constexpr std::size_t valueCount = std::size(values);
// Frame deltas: the game's, none at all, and a stall of a quarter second.
constexpr double deltas[] = {1.0 / 60, 0, 1.0 / 60, 0.25, 1.0 / 60, 1.0 / 60};

// Frame `frame` gives parameter `index` its own pair of values, so that every
// value meets every axis over the frames. The first frame keeps the values
// the file gave.
void setParameters(ombrel::Puppet& puppet, std::size_t frame) {
    if (frame == 0) return;
    for (std::size_t index = 0; index < puppet.parameters.size(); ++index) {
        ombrel::Parameter& parameter = *puppet.parameters[index];
        parameter.value.x() = values[(frame + index) % valueCount];
        parameter.value.y() = values[(frame + 3 * index + 1) % valueCount];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool started = startRenderer();
    fuzz::readRefusingDamage([&] {
        const std::unique_ptr<ombrel::Puppet> puppet = ombrel::readPuppetFile(std::span(data, size));
        for (std::size_t frame = 0; frame < std::size(deltas); ++frame) {
            frameClock += deltas[frame];
            ombrel::updateClock();
            setParameters(*puppet, frame);
            ombrel::beginScene();
            puppet->update();
            puppet->draw();
            ombrel::endScene();
            fuzz::requireNoGlError("a frame of the puppet was updated and drawn");
        }
    });
    fuzz::requireNoGlError("a puppet file was read and drawn");
    return 0;
}
