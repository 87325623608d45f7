// The stack of game states: only the top state is updated; a state may let
// the states beneath it show through when it is drawn.
#pragma once

#include <cstddef>
#include <memory>

namespace engine {

class GameState {
  public:
    virtual ~GameState() = default;

    virtual void update() = 0;
    virtual void draw() = 0;
    virtual void onActivate() {}
    virtual void onDeactivate() {}

    // When set, the state beneath this one is drawn before this one.
    bool drawBelow = false;
};

class GameStateManager {
  public:
    // Updates the top state; nothing on an empty stack.
    static void update();
    // Draws the state `offset` places from the top (1 = the top), after the
    // states beneath it that its drawBelow pulls in.
    static void draw(std::size_t offset = 1);
    // Makes the state the top and activates it.
    static void push(std::unique_ptr<GameState> state);
    // Deactivates and removes every state, top first.
    static void popAll();
    static std::size_t size();
};

}  // namespace engine
