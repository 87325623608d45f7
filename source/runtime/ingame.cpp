/*
 * Runs the game's frame in two halves that share one scene state: an update that reads keys,
 * drives the script and advances timers, and a draw that layers background, CG or characters, and
 * speech box. Script-side calls only start a fade or change the dialogue; later updates carry it
 * on. Character fades and animation advance in the draw half instead. The dialogue has to be
 * created before either half runs, because reaching for it earlier throws.
 */
#include "runtime/ingame.hpp"

#include <optional>
#include <utility>

#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "engine/game.hpp"
#include "engine/pak/package.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/fbo.hpp"
#include "engine/render/texture/atlas.hpp"
#include "ombrel/clock.hpp"
#include "ombrel/core/renderer.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/error.hpp"
#include "runtime/scripting/scripting.hpp"

namespace runtime {

namespace {

constexpr float fadeStep = 0.025f;
constexpr const char* speechBox = "ui/speechbox";

// One picture layer cross-fading from `current` to `next`.
struct Layer {
    float fade = 1.0f;
    TextureRef next;
    TextureRef current;

    // `current` is left alone, so a restart in the middle of a fade starts again from the last
    // picture that finished fading in, not from the half-visible one.
    void restart(TextureRef incoming) {
        fade = 0;
        next = std::move(incoming);
    }

    // 40 steps add up to 0.9999996 in single precision: a fade takes 41.
    void step() {
        if (fade >= 1) return;
        fade += fadeStep;
        if (fade >= 1) {
            // `next` stays set, so both now hold the same picture. After a fade to null both are
            // null, which makes showsAnything() false and lets the characters be drawn again.
            current = next;
            fade = 1.0f;
        }
    }

    bool showsAnything() const { return current || next; }

    // Premultiplied colours: the outgoing picture at 1 - fade, the incoming at fade.
    void draw() const {
        engine::SpriteBatch& batch = engine::spriteBatch();
        const omath::vec4 area(0, 0, static_cast<float>(engine::targetWidth()),
                               static_cast<float>(engine::targetHeight()));
        const auto drawAt = [&](const TextureRef& texture, float a) {
            if (texture) {
                batch.draw(*texture, area, {}, {0, 0}, 0, engine::SpriteFlip::none, omath::vec4(a, a, a, a));
            }
        };
        // At fade 0.25 the weights are 0.75 and 0.25. At rest `current` has weight 0 and the
        // visible picture is `next`.
        drawAt(current, 1 - fade);
        drawAt(next, fade);
        batch.flush();
    }
};

struct SceneState {
    Layer background;
    std::string backgroundName;
    Layer cg;
    std::optional<DialogueRenderer> dialogue;
    bool uiHidden = false;
};

// A function-local static: its textures go before the platform libraries
// they call into are closed at exit.
SceneState& scene() {
    static SceneState state;
    return state;
}

// Mouths rest during questions and as soon as the line is done, which includes a line cut short by
// skip().
bool isTalking(const Character& character, DialogueRenderer& lines) {
    return !lines.isChoice() && !lines.isDone() &&
           (lines.speakerForceTalk() || lines.speakerName() == character.name);
}

// The parameters written here shape the puppet from its next update on; the
// stage placement shows at once.
void drawCharacter(Character& character, DialogueRenderer& lines, double time, float delta) {
    if (!character.puppet) return;
    character.puppet->update();
    // This advances the fade once per drawn frame, so it must run even for a character off stage.
    // A false result leaves placement, animation and drawing out for this frame.
    if (!character.stepFade()) return;
    character.placeOnStage(delta);
    character.update(isTalking(character, lines), {time, delta, lines.speed()});
    character.puppet->draw();
}

// The characters are drawn into the puppet renderer's own targets at the
// game framebuffer's real size, then composed over the background. It runs
// with no puppet on stage too, so every frame leaves the speech box the same
// GL state.
void drawPuppetScene(DialogueRenderer& lines, double time, float delta) {
    // Sprites still in the batch go out before the puppet renderer switches to its own targets, so
    // that they end up beneath the characters.
    engine::spriteBatch().flush();
    const engine::Viewport pixels = engine::viewport();
    ombrel::setViewportSize(pixels.width, pixels.height);
    ombrel::beginScene();
    forEachCharacter([&](Character& character) { drawCharacter(character, lines, time, delta); });
    ombrel::endScene();
    engine::gameFramebuffer().begin();
    ombrel::drawScene(omath::vec4(0, 0, static_cast<float>(pixels.width), static_cast<float>(pixels.height)));
}

void drawSpeechBox() {
    engine::SpriteBatch& batch = engine::spriteBatch();
    const omath::vec4& size = engine::atlasCollection().get(speechBox).area;
    batch.drawFromAtlas(
        speechBox, omath::vec4(64, static_cast<float>(engine::targetHeight() - 164), size.z(), size.w()));
    batch.flush();
}

}  // namespace

bool keyPressed(const engine::KeyboardState& previous, const engine::KeyboardState& current,
                std::size_t key) {
    return previous[key] != 1 && current[key] != 0;
}

InGameState::InGameState() {
    // Comes before the bootstrap script, since dialogue() throws until this has run.
    resetDialogue();
    scripting::runBootstrap();
    engine::logger().info("Runtime", "Game started...");
    const platform::Bytes bytes = engine::getResource(speechBox);
    engine::atlasCollection().add(speechBox, engine::loadImageBytes(bytes, speechBox), 0);
}

void InGameState::update() { updateWithKeys(engine::Keyboard::getState()); }

void InGameState::updateWithKeys(const engine::KeyboardState& keys) {
    scripting::startPendingScene();
    currentKeys_ = keys;
    SceneState& state = scene();
    // While hidden, the keys below are ignored, but the reveal, the fades and the puppet clock go
    // on.
    state.uiHidden = currentKeys_[scancode::leftCtrl] != 0;
    DialogueRenderer& lines = dialogue();
    if (!state.uiHidden) {
        const auto pressed = [&](std::size_t key) { return keyPressed(previousKeys_, currentKeys_, key); };
        if (lines.isChoice()) {
            if (pressed(scancode::down)) lines.selectNext();
            if (pressed(scancode::up)) lines.selectPrev();
        }
        if (pressed(scancode::space)) {
            // The first Space completes the line and a later one resumes the script. The arrows
            // are handled before it, so an arrow and Space in one snapshot move the highlight
            // first and then confirm it.
            if (!lines.isDone()) {
                lines.skip();
            } else if (lines.isChoice()) {
                scripting::resumeScene(lines.selectedChoice());
            } else {
                scripting::resumeScene();
            }
        }
    }
    forEachCharacter([](Character& character) {
        // A jump of 5 is used up after ten updates. A value that is no multiple of 0.5 ends
        // slightly below zero and stays there.
        if (character.jump > 0) character.jump -= 0.5f;
    });
    ombrel::updateClock();
    lines.update();
    state.background.step();
    state.cg.step();
    // Stored even while the interface is hidden, so a Space pressed then and still held when Left
    // Ctrl is released does not count as a new press.
    previousKeys_ = currentKeys_;
}

void InGameState::draw() { drawAt(engine::currentTime(), static_cast<float>(engine::deltaTime())); }

void InGameState::drawAt(double time, float delta) {
    SceneState& state = scene();
    DialogueRenderer& lines = dialogue();
    state.background.draw();
    if (state.cg.showsAnything()) {
        // While a CG shows or fades, in or out, no character is drawn or updated.
        state.cg.draw();
    } else {
        drawPuppetScene(lines, time, delta);
    }
    if (state.uiHidden) return;
    drawSpeechBox();
    const auto height = static_cast<float>(engine::targetHeight());
    // The box starts at x 64, 164 above the bottom, so a line sits 32 inside its left and top
    // edges. A question has no speaker name above it and starts only 6 below the top.
    lines.draw(omath::vec2(96, height - (lines.isChoice() ? 158.0f : 132.0f)));
}

void setBackground(std::string_view name, TextureRef texture) {
    SceneState& state = scene();
    // The name is stored when a fade starts, so asking again for the same background during its
    // fade does not restart it.
    if (name == state.backgroundName) return;
    if (texture) texture->setFiltering(GL_LINEAR);
    state.background.restart(std::move(texture));
    state.backgroundName.assign(name);
}

// The old CG counts as showing until its fade-out completes, so characters return only after that.
void setCG(TextureRef texture) { scene().cg.restart(std::move(texture)); }

float backgroundFade() { return scene().background.fade; }
float cgFade() { return scene().cg.fade; }
const std::string& backgroundName() { return scene().backgroundName; }
const TextureRef& currentBackground() { return scene().background.current; }
const TextureRef& nextBackground() { return scene().background.next; }
const TextureRef& currentCG() { return scene().cg.current; }
const TextureRef& nextCG() { return scene().cg.next; }
bool isUiHidden() { return scene().uiHidden; }

DialogueRenderer& dialogue() {
    std::optional<DialogueRenderer>& lines = scene().dialogue;
    if (!lines) throw RuntimeError("The dialogue does not exist before the in-game state");
    return *lines;
}

// Destroys the previous renderer, so views into its text end here, and speed, selection and timer
// start over.
void resetDialogue() { scene().dialogue.emplace(); }

void resetSceneLayers() {
    SceneState& state = scene();
    // A fresh layer has fade 1, which step() treats as finished, so nothing fades afterwards. The
    // dialogue is left as it is.
    state.background = Layer{};
    state.backgroundName.clear();
    state.cg = Layer{};
    state.uiHidden = false;
}

}  // namespace runtime
