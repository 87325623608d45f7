// SimplePhysics: the puppet's physics driver. A node that hangs a simulated
// pendulum from its own position and turns the swing into the value of one
// parameter every frame, so that hair, earrings or ears follow the puppet's
// movement. Also the two pendulum models it can run, in the puppet's pixel
// space (y grows downward, gravity pulls toward +y, angle 0 hangs straight
// down). Depends on the node, driver, factory, parameter and puppet modules,
// the physics integrator and the library clock (the frame delta it steps by).
//
// A frame: beginFrameUpdate resets the per-frame offsets, bindings of other
// parameters may change them, then the puppet calls updateDriver, which steps
// the model over the clock's delta in steps of at most 0.01 s (at most 10 s
// of it), and pushes the result into the output parameter and applies it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "omath/linalg.hpp"
#include "ombrel/core/meta.hpp"
#include "ombrel/core/nodes/drivers/driver.hpp"
#include "ombrel/core/uuid.hpp"
#include "ombrel/phys/system.hpp"

namespace ombrel {

class SimplePhysics;

// Files hold the member names ("Pendulum", "SpringPendulum"; "AngleLength",
// "XY"); valueText gives the texts the model is known by in memory
// ("pendulum", "spring_pendulum"; "angle_length", "xy").
enum class PhysicsModel { pendulum, springPendulum };
// How the bob's position becomes the parameter's value.
enum class ParamMapMode { angleLength, xy };
std::string_view valueText(PhysicsModel model);
std::string_view valueText(ParamMapMode mode);

// The seam to the renderer for debug views: one line to draw with the debug
// line program, "mvp" = the scene camera's matrix × `transform`, smoothed,
// blended source-alpha over for colour and additively for alpha.
struct DebugLine {
    omath::mat4 transform;
    omath::vec3 from;
    omath::vec3 to;
    omath::vec4 color;
    float width;
};
using DebugLineDrawer = std::function<void(const DebugLine& line)>;
// The renderer installs the drawer when it starts (it owns the debug program,
// buffers and vertex array and the scene camera); drawDebug raises while none
// is installed. Per thread.
void setDebugLineDrawer(DebugLineDrawer drawer);

// What both models share: a bob hanging from the driver's anchor, and the
// debug view of the rod, magenta and 3 pixels wide, from the anchor to it.
class PendulumModel : public PhysicsSystem {
  public:
    // The bob straight below the anchor at full length; whatever else the
    // model's state holds stays.
    void resetBob() override;
    void drawDebug(const omath::mat4& transform) override;

    omath::vec2 bob;

  protected:
    // The bob straight below the anchor at full length.
    explicit PendulumModel(SimplePhysics& driver);
    // The driver's output becomes the bob's position.
    void publishBob();

    SimplePhysics& driver_;
};

// A rigid pendulum of the driver's length, described by one angle.
class Pendulum : public PendulumModel {
  public:
    // At rest.
    explicit Pendulum(SimplePhysics& driver);

    void evaluate(float time) override;
    // Takes the angle from where the bob is now relative to the (possibly
    // moved) anchor, steps, puts the bob back at full length and hands it to
    // the driver's output. An anchor that is not finite leaves the angle and
    // the bob as they were, so the pendulum resumes once it is finite again.
    void tick(float h) override;

    // From straight down, radians; state variables 0 and 1.
    float angle = 0;
    float angularVelocity = 0;
};

// A bob on a spring that swings and stretches, described by its position
// (state variables 0 and 1) and velocity (2 and 3). The spring's rest length
// is chosen so that it hangs at the driver's length; it bounces at the
// driver's frequency.
class SpringPendulum : public PendulumModel {
  public:
    // At rest.
    explicit SpringPendulum(SimplePhysics& driver);

    // Damping acts on the velocity along the spring (length damping) and
    // across it (angle damping), each as a fraction of critical damping.
    void evaluate(float time) override;
    // A state that is not finite (the bob was placed while the anchor was
    // not) is first put back at rest below the anchor.
    void tick(float h) override;

    omath::vec2 velocity{0, 0};
};

class SimplePhysics : public Driver {
  public:
    static constexpr std::string_view typeName = "SimplePhysics";
    // Steps longer than this are split; a frame simulates at most maxFrameTime.
    static constexpr double stepLength = 0.01;
    static constexpr double maxFrameTime = 10.0;

    // What the "SimplePhysics" factory makes: a new driver with a drawn uuid
    // appended to `parent`, its model built.
    static SimplePhysics& create(Node& parent);

    // The class defaults; the model is built by resetPhysics (or at the first
    // frame).
    SimplePhysics() = default;

    std::string_view typeId() const noexcept override { return typeName; }
    // The node's members, then "param", "model_type", "map_mode", "gravity",
    // "length", "frequency", "angle_damping", "length_damping",
    // "output_scale", "local_only".
    void serializeSelf(json::Writer& writer, bool recursive) const override;
    // The node's members, then the driver's, each optional. An unknown model
    // or map name raises; a value of the wrong kind is returned and ends the
    // reading; a problem of the node's members is returned after the driver's
    // members have been read.
    json::Status deserialize(json::Value value) override;

    // The node's names and "length" (added), "gravity", "frequency",
    // "angleDamping", "lengthDamping", "outputScale.x", "outputScale.y"
    // (multiplied); each sets this frame's offset of that setting.
    bool hasBindableValue(std::string_view name) const override;
    float defaultBindableValue(std::string_view name) const override;
    bool setBindableValue(std::string_view name, float value) override;
    float getBindableValue(std::string_view name) const override;

    // Resolves the output parameter by uuid in the puppet, links the
    // children, then builds a new model.
    void linkAfterLoad() override;
    void beginOwnFrame() override;

    std::vector<Parameter*> affectedParameters() const override;
    // One frame of physics over the library clock's delta. A delta above 10 s
    // is cut to 10 s (the first frame's delta is the whole clock value); a
    // negative one is one step back by that much; a NaN one simulates nothing.
    void updateDriver() override;
    // A new model of modelType() hanging at rest from the anchor, taken from
    // the world transform as last computed (the puppet recomputes it every
    // frame; after moving nodes by hand, markTransformDirty first).
    void resetPhysics() override;
    void drawDebug() override;
    void parameterRemoved(const Parameter& parameter) override;

    void resetBob();
    // The anchor from the node's world position (its local one when localOnly).
    void updateAnchor();
    // Maps the bob's position relative to the node into the output
    // parameter's value, pushes it (forced) and applies the parameter. A
    // value that is not finite (zero length, a degenerate transform) is not
    // pushed: the parameter keeps its last value.
    void updateOutputs();

    Parameter* outputParameter() const noexcept { return outputParam_; }
    // Stores the parameter (or none) and its uuid, and has the puppet rescan
    // which parameters its drivers set. Not for use during a frame's update.
    void setOutputParameter(Parameter* parameter);
    // What "param" holds; noUuid for none.
    std::uint32_t outputParameterUuid() const noexcept { return paramUuid_; }

    PhysicsModel modelType() const noexcept { return modelType_; }
    // Stores the model and builds a new one.
    void setModelType(PhysicsModel model);

    // Settings as the models use them: the base values with this frame's
    // offsets, gravity in pixels per second squared.
    float pixelsPerMeter() const;
    float gravityValue() const;
    float lengthValue() const;
    float frequencyValue() const;
    float angleDampingValue() const;
    float lengthDampingValue() const;
    omath::vec2 outputScaleValue() const;

    const omath::vec2& anchor() const noexcept { return anchor_; }
    // The bob's position of the last tick; NaN before the first.
    const omath::vec2& output() const noexcept { return output_; }
    // The running model; none before the first resetPhysics.
    PhysicsSystem* system() const noexcept { return system_.get(); }

    ParamMapMode mapMode = ParamMapMode::angleLength;
    // Simulate in the parent's space (only the node's own movement swings it).
    bool localOnly = false;
    // Multiplied with the puppet's gravity.
    float gravity = 1.0f;
    // Pixels.
    float length = 100.0f;
    // Hertz, spring model only.
    float frequency = 1.0f;
    // Fractions of critical damping.
    float angleDamping = 0.5f;
    float lengthDamping = 0.5f;
    omath::vec2 outputScale{1, 1};

  private:
    friend class PendulumModel;

    // The puppet's physics settings, or the defaults for a driver outside a puppet.
    const PuppetPhysics& physicsSettings() const;
    PhysicsSystem& model();
    // The node's matrix that maps node space into the space the bob lives in.
    omath::mat4 nodeMatrix();

    std::uint32_t paramUuid_ = noUuid;
    Parameter* outputParam_ = nullptr;
    float offsetGravity_ = 1.0f;
    float offsetLength_ = 0.0f;
    float offsetFrequency_ = 1.0f;
    float offsetAngleDamping_ = 1.0f;
    float offsetLengthDamping_ = 1.0f;
    omath::vec2 offsetOutputScale_{1, 1};
    PhysicsModel modelType_ = PhysicsModel::pendulum;
    omath::vec2 anchor_{0, 0};
    omath::vec2 output_;
    std::unique_ptr<PhysicsSystem> system_;
};

// The factory of the node type "SimplePhysics" (SimplePhysics::create). The
// factory table holds it from the start; this sets it again.
Node& makeSimplePhysics(Node& parent);
void registerSimplePhysicsType();

}  // namespace ombrel
