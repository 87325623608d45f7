/*
 * Keeps a stack of game states in which only the top one is updated, while drawing can reach down
 * through those below it.
 */
#include "engine/core/state.hpp"

#include <vector>

namespace engine {

namespace {

std::vector<std::unique_ptr<GameState>> gameStates;

}  // namespace

void GameStateManager::update() {
    if (!gameStates.empty()) gameStates.back()->update();
}

void GameStateManager::draw(std::size_t offset) {
    if (gameStates.empty() || offset < 1 || offset > gameStates.size()) return;
    GameState& state = *gameStates[gameStates.size() - offset];
    // Offset 1 is the top. The recursion runs before state.draw(), so lower states are painted
    // first.
    if (state.drawBelow && offset < gameStates.size()) draw(offset + 1);
    state.draw();
}

void GameStateManager::push(std::unique_ptr<GameState> state) {
    gameStates.push_back(std::move(state));
    gameStates.back()->onActivate();
}

void GameStateManager::popAll() {
    while (!gameStates.empty()) {
        // Called while the state is still on the stack.
        gameStates.back()->onDeactivate();
        gameStates.pop_back();
    }
}

std::size_t GameStateManager::size() { return gameStates.size(); }

}  // namespace engine
