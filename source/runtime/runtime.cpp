#include "runtime/runtime.hpp"

#include "engine/core/log.hpp"
#include "engine/core/state.hpp"
#include "engine/core/window.hpp"
#include "engine/pak/package.hpp"
#include "runtime/error.hpp"

namespace runtime {

void startRuntime(std::span<const std::string> /*args*/) {
    engine::Window& window = engine::mainWindow();
    window.setSwapInterval(1);
    window.setTitle("Ombrel Example Game");
    if (engine::contentPackages().empty()) {
        engine::logger().error("Runtime", "No game content found!");
        throw RuntimeError(
            "Game content not found!\nMake sure the runtime executable is in the game directory.");
    }
}

void updateRuntime() {
    engine::GameStateManager::update();
    engine::GameStateManager::draw(1);
}

}  // namespace runtime
