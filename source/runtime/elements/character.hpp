// Characters: a puppet on stage with a name, and the life the game gives it
// (idle breathing, a blink at a fixed moment of a six-second cycle, smoothed
// head and body turns, an expression of mouth and eyebrows chosen by name, a
// mouth that moves while the character talks), written into the puppet's
// parameters every frame; its fade and its stage slot. The module keeps every
// defined character by name. Depends on the puppet library (puppet files,
// parameters), the engine's content packages, logger and smoothing.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"

namespace runtime {

// The time values one frame of character animation reads.
struct AnimationClock {
    double time = 0;      // the engine's frame time, seconds
    float delta = 0;      // the engine's frame delta, seconds
    float talkSpeed = 1;  // the dialogue's reveal speed
};

struct Character {
    // The puppet's parameters this record drives; null where the puppet
    // lacks one (or there is no puppet).
    ombrel::Parameter* breathParam = nullptr;
    ombrel::Parameter* eyeRightBlinkParam = nullptr;
    ombrel::Parameter* eyeLeftBlinkParam = nullptr;
    // End of the blink within each six-second cycle.
    float nextBlinkTime = 3.0f;
    // 0 open to 1 closed.
    float blink = 0;
    float breath = std::numeric_limits<float>::quiet_NaN();
    ombrel::Parameter* bodyParam = nullptr;
    omath::vec2 bodyTarget{0, 0};
    ombrel::Parameter* headParam = nullptr;
    omath::vec2 headTarget{0, 0};
    ombrel::Parameter* mouthParam = nullptr;
    omath::vec2 mouthTarget{0, 0};
    ombrel::Parameter* eyebrowParam = nullptr;
    omath::vec2 exprMouth{0, 0};
    float exprEyebrow = 0;
    std::string name;
    // Virtual path of the puppet file.
    std::string file;
    std::unique_ptr<ombrel::Puppet> puppet;
    // On stage (fading in) or not (fading out).
    bool shown = false;
    // 0 left, 1 centre, 2 right; any other value stands at the centre.
    int slot = 0;
    // Set by the script, decays by 0.5 per update.
    float jump = 0;
    // While this character speaks, every character on stage moves its mouth.
    bool forceTalk = false;
    // Fade level, 0 to 1.
    float alpha = 0;

    // Looks the driven parameters up by name, once; nothing without a puppet.
    void bindParameters();
    // One of sad, smug, angry, happy, neutral, surprised, uninterested;
    // throws "Unknown expression" otherwise.
    void setExpression(std::string_view expression);
    void setHeadTarget(omath::vec2 target) { headTarget = target; }
    void setBodyTarget(omath::vec2 target) { bodyTarget = target; }
    // One frame of breath, blink, head, body, eyebrow and mouth, written into
    // the bound parameters (they shape the puppet from its next update on).
    void update(bool talking, const AnimationClock& clock);

    // One frame of the stage fade (steps of 0.1); false when the character
    // is faded out and not drawn in this frame.
    [[nodiscard]] bool stepFade();
    // Where the puppet's x slides to for a slot.
    static float stageX(int slot);
    // Scales the puppet for the stage and slides it toward its slot; the
    // placement shows in the puppet's next draw.
    void placeOnStage(float delta);
};

// Smoothing toward a target: (current - target) × k + target, with k the
// float 0.0001 raised to `exponent` (the frame delta, or twice it).
float smoothToward(float current, float target, float exponent);
omath::vec2 smoothToward(omath::vec2 current, omath::vec2 target, float exponent);

// The names setExpression takes, in the table's order.
std::vector<std::string_view> expressionNames();

using CharacterMap = std::map<std::string, Character, std::less<>>;

// Makes the character from its defaults, replacing one of that name, with a
// blink time of 3, 4 or 5 drawn at random. When the model resource exists
// its puppet is read (a damaged file throws; the character then stays
// without a puppet) and its parameters bound.
Character& defineCharacter(const std::string& name, const std::string& model);
// Null when no character has the name.
Character* findCharacter(std::string_view name);
// Throws "There is no character named 'NAME'".
Character& requireCharacter(std::string_view name);
// Nothing when no character has the name.
void removeCharacter(std::string_view name);
// In name order.
void forEachCharacter(const std::function<void(Character&)>& visit);
const CharacterMap& characters();
// Forgets every character (tests; the game keeps them for the run).
void forgetCharacters();

}  // namespace runtime
