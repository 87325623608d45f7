// The in-game state, the one game state of the game, and the scene layers it
// shows: a background and a CG (a full-screen event picture), each
// cross-fading from the old picture to the new one; the characters on stage;
// the speech box with the dialogue. Its update starts queued scenes, reads
// the keys (Space continues, Up/Down pick an option, Left Ctrl held hides the
// speech box), advances the puppet clock, the dialogue reveal and the fades;
// its draw composes the frame into the game framebuffer, the characters as a
// puppet scene over the background while no CG is shown. Depends on the
// engine (keyboard, sprite batch, atlases, content packages, frame clock,
// game framebuffer), the puppet library's clock and renderer, the scripting
// host, the characters and the dialogue renderer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/state.hpp"
#include "engine/input/keyboard.hpp"
#include "engine/render/texture.hpp"
#include "runtime/elements/textrenderer.hpp"

namespace runtime {

namespace scancode {
inline constexpr std::size_t space = 44;
inline constexpr std::size_t down = 81;
inline constexpr std::size_t up = 82;
inline constexpr std::size_t leftCtrl = 224;
}  // namespace scancode

// A key counts as pressed in the first snapshot that shows it held.
bool keyPressed(const engine::KeyboardState& previous, const engine::KeyboardState& current, std::size_t key);

class InGameState : public engine::GameState {
  public:
    // A new dialogue, the "bootstrap" script and its `bootstrap` function,
    // then the speech box "ui/speechbox" into the atlas collection.
    InGameState();

    void update() override;
    void draw() override;

    // The update with this keyboard snapshot in place of the keyboard's.
    void updateWithKeys(const engine::KeyboardState& keys);
    // The draw with this frame time and delta (seconds) in place of the
    // engine's; the characters' animation and slide read them.
    void drawAt(double time, float delta);

  private:
    engine::KeyboardState previousKeys_{};
    engine::KeyboardState currentKeys_{};
};

using TextureRef = std::shared_ptr<engine::Texture>;

// Starts a background change, unless `name` is the current background's
// name. A null texture fades the background out.
void setBackground(std::string_view name, TextureRef texture);
// Starts a CG change; null fades the CG out. The same picture again fades in
// again.
void setCG(TextureRef texture);

// Cross-fade progress, 0 to 1.
float backgroundFade();
float cgFade();
const std::string& backgroundName();
const TextureRef& currentBackground();
const TextureRef& nextBackground();
const TextureRef& currentCG();
const TextureRef& nextCG();
// While Left Ctrl is held.
bool isUiHidden();

// The one dialogue renderer; throws before the in-game state made it.
DialogueRenderer& dialogue();
// A new dialogue renderer with its start values.
void resetDialogue();
// No pictures, fades complete, the interface shown (tests; the game sets
// the layers once for the run).
void resetSceneLayers();

}  // namespace runtime
