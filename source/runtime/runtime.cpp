#include "runtime/runtime.hpp"

#include <memory>

#include "engine/core/log.hpp"
#include "engine/core/state.hpp"
#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/pak/package.hpp"
#include "ombrel/clock.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/warning.hpp"
#include "runtime/error.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/scripting.hpp"

namespace runtime {

void startRuntime(std::span<const std::string> /*args*/) {
    // Before any puppet is read: the puppet reader makes its nodes through the
    // node types this registers. The first puppet scene resizes its targets
    // to the game framebuffer.
    ombrel::initPuppetRenderer();
    ombrel::setTimeSource(engine::currentTime);
    ombrel::setWarningSink(
        [](const std::string& message) { engine::logger().warning("Ombrel", "%s", message); });
    engine::Window& window = engine::mainWindow();
    window.setSwapInterval(1);
    window.setTitle("Ombrel Example Game");
    if (engine::contentPackages().empty()) {
        engine::logger().error("Runtime", "No game content found!");
        throw RuntimeError(
            "Game content not found!\nMake sure the runtime executable is in the game directory.");
    }
    scripting::initScripting();
    engine::GameStateManager::push(std::make_unique<InGameState>());
}

void updateRuntime() {
    engine::GameStateManager::update();
    engine::GameStateManager::draw(1);
}

}  // namespace runtime
