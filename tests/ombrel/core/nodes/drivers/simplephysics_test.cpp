// The driver as a node: its settings and their bindings, the parameter it
// drives, its keys in a puppet file, and the puppet around it.
#include "ombrel/core/nodes/drivers/simplephysics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ombrel/clock.hpp"
#include "ombrel/core/nodes/factory.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/file.hpp"

#include "simplephysics_rig.hpp"

namespace {

using omath::vec2;
using ombrel::Node;
using ombrel::Parameter;
using ombrel::ParamMapMode;
using ombrel::PhysicsModel;
using ombrel::Puppet;
using ombrel::SimplePhysics;
using ombrel::SpringPendulum;
using physics_rig::nan;
using physics_rig::pendulumOf;
using physics_rig::pi;
using physics_rig::Rig;
using physics_rig::setClockDelta;

// Settings come in three layers: the puppet's physics, the driver's own fields, and per-frame
// binding offsets. The getters ending in Value combine them, and the test checks those getters
// before, during and after the offsets are in place.
TEST(SimplePhysics, BindingsOffsetItsSettingsForOneFrame) {
    Rig rig;
    SimplePhysics& d = rig.driver;
    rig.puppet.physics.pixelsPerMeter = 500;
    rig.puppet.physics.gravity = 2;
    d.gravity = 1.5f;
    EXPECT_FLOAT_EQ(d.pixelsPerMeter(), 500);
    // Puppet gravity, pixels per meter and the driver's own factor multiply: 2 * 500 * 1.5 = 1500.
    EXPECT_FLOAT_EQ(d.gravityValue(), 1500);

    struct Case {
        const char* name;
        // The neutral offset: 0 for length, whose offsets are added, and 1 for the settings whose
        // offsets are multiplied.
        float defaultValue;
        float value;
        // The offset left after setting the same value twice. Length gives 0 + 20 + 20 = 40,
        // frequency 1 * 3 * 3 = 9.
        float offsetAfterTwo;
    };
    const Case cases[] = {
        {"length", 0, 20, 40},       {"gravity", 1, 2, 4},
        {"frequency", 1, 3, 9},      {"angleDamping", 1, 0.5f, 0.25f},
        {"lengthDamping", 1, 4, 16}, {"outputScale.x", 1, 2, 4},
        {"outputScale.y", 1, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(d.hasBindableValue(c.name));
        EXPECT_EQ(d.defaultBindableValue(c.name), c.defaultValue);
        // Setting twice tells accumulation from overwriting, which would leave the plain value
        // behind. Several parameters bound to one setting rely on this within a frame.
        EXPECT_TRUE(d.setBindableValue(c.name, c.value));
        EXPECT_TRUE(d.setBindableValue(c.name, c.value));
        EXPECT_FLOAT_EQ(d.getBindableValue(c.name), c.offsetAfterTwo);
    }
    // The offset is added to the default length: 100 + 40 = 140. The settings below are scaled
    // instead, so gravity becomes 1500 * 4 = 6000 and angle damping 0.5 * 0.25 = 0.125.
    EXPECT_FLOAT_EQ(d.lengthValue(), 140);
    EXPECT_FLOAT_EQ(d.gravityValue(), 6000);
    EXPECT_FLOAT_EQ(d.frequencyValue(), 9);
    EXPECT_FLOAT_EQ(d.angleDampingValue(), 0.125f);
    EXPECT_FLOAT_EQ(d.lengthDampingValue(), 8);
    EXPECT_EQ(d.outputScaleValue(), vec2(4, 9));

    // The node's own names still reach the node.
    EXPECT_EQ(d.defaultBindableValue("transform.s.x"), 1);
    // The driver has no setting of this name, so the call falls through to the node, which adds 5
    // to its offset transform.
    EXPECT_TRUE(d.setBindableValue("transform.t.x", 5));
    EXPECT_EQ(d.offsetTransform.translation.x(), 5);
    // A name neither the driver nor the node knows is reported through the return value: false
    // from the setter and NaN as the default, with no exception.
    EXPECT_FALSE(d.hasBindableValue("opacity"));
    EXPECT_FALSE(d.setBindableValue("opacity", 1));
    EXPECT_TRUE(std::isnan(d.defaultBindableValue("opacity")));

    // Starting a frame returns the offsets to neutral, the node's transform offset included. The
    // fields themselves stay, which is why gravity goes back to 1500 with its own 1.5 factor still
    // in it.
    d.beginFrameUpdate();
    EXPECT_FLOAT_EQ(d.lengthValue(), 100);
    EXPECT_FLOAT_EQ(d.gravityValue(), 1500);
    EXPECT_EQ(d.outputScaleValue(), vec2(1, 1));
    EXPECT_EQ(d.offsetTransform.translation.x(), 0);
}

// Sets the bob by hand and runs the output step alone, so the mapping is checked without any
// swinging. In xy mode the result is (x, 1 - y) of the bob's direction times its relative length:
// (30, 40) on a 50 px rod is (0.6, 0.8), giving (0.6, 0.2). In angleLength mode it is atan2(-x, y)
// / pi and the relative length.
TEST(SimplePhysics, MapsTheBobRelativeToTheNodeIntoItsParameter) {
    // The bob 30 right and 40 below the node, on a 50 px rod (full length).
    // In local space the bob's own position counts: the node stands at
    // (10, 20), so the bob at (40, 60), whatever the node's rotation.
    const double angle = std::atan2(-0.6, 0.8) / pi;
    // The local cases use the direction of (40, 60), about (0.555, 0.832). The distance of about
    // 72.1 px serves to normalise it and is not compared with the 50 px rod, so the expected
    // length stays 1.
    const double localLength = std::hypot(40.0, 60.0);
    const vec2 localDirection(static_cast<float>(40 / localLength), static_cast<float>(60 / localLength));
    const auto localAngle = static_cast<float>(std::atan2(-40.0, 60.0) / pi);
    struct Case {
        ParamMapMode mode;
        float rotation;
        bool localOnly;
        // Multiplies the mapped result per axis, after the 1 - y step: y 0.2 with scale -3 gives
        // -0.6.
        vec2 scale;
        vec2 expected;
    };
    const Case cases[] = {
        {ParamMapMode::xy, 0, false, {1, 1}, {0.6f, 0.2f}},
        {ParamMapMode::xy, 0, false, {2, -3}, {1.2f, -0.6f}},
        {ParamMapMode::angleLength, 0, false, {1, 1}, {static_cast<float>(angle), 1}},
        {ParamMapMode::angleLength, 0, true, {1, 1}, {localAngle, 1}},
        // Seen from a node turned a quarter turn, (30, 40) is (40, -30).
        {ParamMapMode::xy, static_cast<float>(pi / 2), false, {1, 1}, {0.8f, 1.6f}},
        {ParamMapMode::xy,
         static_cast<float>(pi / 2),
         true,
         {1, 1},
         {localDirection.x(), 1 - localDirection.y()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ombrel::valueText(c.mode) << " rotation " << c.rotation
                                        << (c.localOnly ? " local" : " world"));
        // A new rig per case keeps one case's rotation, scale and parameter value out of the next.
        Rig rig(PhysicsModel::pendulum, c.mode);
        rig.driver.localTransform.translation = omath::vec3(10, 20, 0);
        rig.driver.localTransform.rotation.z() = c.rotation;
        rig.driver.localOnly = c.localOnly;
        rig.driver.length = 50;
        rig.driver.outputScale = c.scale;
        // The transform was written field by field, so the tree is marked dirty before
        // updateAnchor reads the node's place from it.
        rig.puppet.root().markTransformDirty();
        rig.driver.updateAnchor();
        // The anchor has to be current here, because the bob is placed relative to it.
        pendulumOf(rig.driver).bob = rig.driver.anchor() + vec2(30, 40);
        // A step of zero length passes through the model without moving the bob, so the expected
        // values can be worked out from (30, 40) exactly.
        pendulumOf(rig.driver).tick(0);
        rig.driver.updateOutputs();
        EXPECT_NEAR(rig.output->value.x(), c.expected.x(), 1e-5);
        EXPECT_NEAR(rig.output->value.y(), c.expected.y(), 1e-5);
        // Applied at once.
        EXPECT_EQ(rig.output->latest, rig.output->value);
    }
}

// A puppet whose driven parameter "Swing" moves node 3 by 100 px per unit.
constexpr const char* drivenPuppet = R"({
    "meta": {"name": "Driven", "version": "1"},
    "nodes": {"uuid": 1, "enabled": true, "zsort": 0, "children": [
        {"type": "SimplePhysics", "uuid": 2, "enabled": true, "zsort": 0, "param": 50,
         "map_mode": "XY", "transform": {"trans": [0, 10, 0]}},
        {"type": "Node", "uuid": 3, "name": "Moved", "enabled": true, "zsort": 0}]},
    "param": [{"uuid": 50, "name": "Swing", "is_vec2": true, "min": [-1, -1], "max": [1, 1],
               "defaults": [0.5, 0], "axis_points": [[0, 1], [0, 1]],
               "bindings": [{"node": 3, "param_name": "transform.t.x",
                             "values": [[-100, -100], [100, 100]],
                             "isSet": [[true, true], [true, true]]}]}]})";

// Follows who applies a driven parameter as the puppet's switches change. The binding runs from
// -100 at -1 to 100 at 1, so the moved node's x offset tells which value was applied, if any.
TEST(SimplePhysics, ThePuppetLeavesADrivenParameterToItsDriver) {
    const auto doc = ombrel::json::Document::parse(drivenPuppet);
    const auto puppet = ombrel::deserializePuppet(doc.root());
    ASSERT_EQ(puppet->drivers.size(), 1u);
    auto& driver = dynamic_cast<SimplePhysics&>(*puppet->drivers[0]);
    Parameter& swing = *puppet->parameters[0];
    Node& moved = *Puppet::findNodeByUuid(puppet->root(), 3);
    // The file names the parameter by uuid 50. Loading turns that into a pointer in the driver and
    // an entry in the puppet's map from parameter to driver, and the two must agree.
    EXPECT_EQ(driver.outputParameter(), &swing);
    EXPECT_EQ(puppet->drivenParameters.at(&swing), &driver);

    // The driver pushes the bob's place (straight below: x 0) and applies the
    // parameter once; the puppet does not apply it a second time.
    setClockDelta(0.1);
    // The parameter starts at its default 0.5, which would move the node by 50. An offset of 0
    // therefore shows that the driver's value replaced it before the binding was applied.
    puppet->update();
    EXPECT_NEAR(swing.value.x(), 0, 1e-6);
    EXPECT_NEAR(moved.offsetTransform.translation.x(), 0, 1e-4);
    EXPECT_GT(driver.system()->time(), 0.09f);

    // Without drivers the parameter is the puppet's to apply, from its own value.
    puppet->enableDrivers = false;
    swing.value = vec2(0.5f, 0);
    // Kept to compare exactly: a driver that is switched off must not tick its model at all.
    const float time = driver.system()->time();
    puppet->update();
    // 0.5 lies three quarters of the way from -1 to 1, so the binding gives -100 + 0.75 * 200 =
    // 50.
    EXPECT_FLOAT_EQ(moved.offsetTransform.translation.x(), 50);
    EXPECT_EQ(driver.system()->time(), time);

    puppet->enableDrivers = true;
    // Switching parameters off stops the drivers too, even with enableDrivers set: the model's
    // time stands still. The parameter still holds its value, but nothing applies it, so the
    // offset stays at the 0 the frame began with.
    puppet->enableParameters = false;
    puppet->update();
    EXPECT_EQ(moved.offsetTransform.translation.x(), 0);
    EXPECT_EQ(driver.system()->time(), time);
}

TEST(SimplePhysics, ReadsAndWritesItsKeys) {
    Puppet puppet;
    SimplePhysics& driver = SimplePhysics::create(puppet.root());
    EXPECT_EQ(driver.typeId(), "SimplePhysics");
    const auto doc = ombrel::json::Document::parse(R"({
        "uuid": 5, "name": "Tail", "enabled": true, "zsort": 0, "param": 7,
        "model_type": "SpringPendulum", "map_mode": "XY", "gravity": 2, "length": 50,
        "frequency": 3, "angle_damping": 0.25, "length_damping": "inf",
        "output_scale": [-1, "nan"], "local_only": true})");
    // The returned status is false when reading met no problem.
    EXPECT_FALSE(driver.deserialize(doc.root()));
    // No parameter with uuid 7 exists here. Reading just stores the uuid, and writing puts it
    // back, so the reference survives without being linked.
    EXPECT_EQ(driver.outputParameterUuid(), 7u);
    EXPECT_EQ(driver.modelType(), PhysicsModel::springPendulum);
    EXPECT_EQ(driver.mapMode, ParamMapMode::xy);
    EXPECT_EQ(driver.length, 50);
    EXPECT_TRUE(driver.localOnly);
    ombrel::json::Writer writer;
    // serialize writes members into an object that is already open, so the caller supplies the
    // braces.
    writer.beginObject();
    driver.serialize(writer);
    writer.endObject();
    // Keys come out in a fixed order, and those missing from the input, such as type and
    // transform, are written too. Infinity and NaN have no JSON number form, so they travel as the
    // strings "inf" and "nan".
    EXPECT_EQ(writer.text(),
              R"({"uuid":5,"name":"Tail","type":"SimplePhysics","enabled":true,"zsort":0,)"
              R"("transform":{"trans":[0,0,0],"rot":[0,0,0],"scale":[1,1]},"lockToRoot":false,)"
              R"("param":7,"model_type":"SpringPendulum","map_mode":"XY","gravity":2,"length":50,)"
              R"("frequency":3,"angle_damping":0.25,"length_damping":"inf","output_scale":[-1,"nan"],)"
              R"("local_only":true})");
}

TEST(SimplePhysics, ReadingFailures) {
    // Tells three outcomes apart: a clean read, a reported problem and a thrown error. The length
    // shows how far reading got: it starts at 100 in a fresh driver and becomes 5 once the length
    // key is reached.
    const auto read = [](const std::string& members) -> std::string {
        Puppet puppet;
        SimplePhysics& driver = SimplePhysics::create(puppet.root());
        const auto doc =
            ombrel::json::Document::parse(R"({"uuid": 5, "enabled": true, "zsort": 0, )" + members + "}");
        try {
            const auto status = driver.deserialize(doc.root());
            if (!status) return "read, length " + std::to_string(driver.length);
            return "problem, length " + std::to_string(driver.length);
        } catch (const ombrel::Error& error) {
            return error.what();
        }
    };
    // Member names, not the texts the model is known by.
    EXPECT_EQ(read(R"("model_type": "pendulum")"),
              "Unable to deserialize string 'pendulum' to PhysicsModelAllowed keys:allowedKeys");
    EXPECT_EQ(read(R"("map_mode": "xy")"),
              "Unable to deserialize string 'xy' to ParamMapModeAllowed keys:allowedKeys");
    // A value of the wrong kind ends the reading.
    EXPECT_EQ(read(R"("gravity": true, "length": 5)"), "problem, length 100.000000");
    // A uuid cannot be negative, so this is a problem as well. param is read before length, which
    // therefore keeps its 100.
    EXPECT_EQ(read(R"("param": -1, "length": 5)"), "problem, length 100.000000");
    // A problem with the node's own members does not stop the driver's.
    EXPECT_EQ(read(R"("lockToRoot": 1, "length": 5)"), "problem, length 5.000000");
    EXPECT_EQ(read(R"("length": 5)"), "read, length 5.000000");
}

// Makes the driver by type name, as loading a file does, and checks that it is usable at once,
// before any frame has run.
TEST(SimplePhysics, TheFactoryTableMakesDriversWithTheirModelBuilt) {
    const ombrel::NodeFactory* factory = ombrel::findNodeFactory("SimplePhysics");
    ASSERT_NE(factory, nullptr);
    Puppet puppet;
    // An earlier sibling, so that the checks can tell appending from inserting at the front and
    // can compare two generated uuids.
    Node& first = Node::create<Node>(puppet.root());
    Node& made = (*factory)(puppet.root());
    ASSERT_EQ(made.typeId(), "SimplePhysics");
    EXPECT_EQ(puppet.root().childCount(), 2u);
    EXPECT_EQ(&puppet.root().child(1), &made);
    EXPECT_NE(made.uuid(), first.uuid());
    auto& driver = dynamic_cast<SimplePhysics&>(made);
    ASSERT_NE(driver.system(), nullptr);
    // The bob hangs one default length of 100 straight below an anchor at the origin.
    EXPECT_EQ(pendulumOf(driver).bob, vec2(0, 100));
    // Creation also enters the driver in the puppet's list, with no separate registration call.
    EXPECT_EQ(puppet.drivers, std::vector<ombrel::Driver*>{&driver});
}

std::unique_ptr<Puppet> readFixture() {
    const platform::Bytes bytes =
        platform::readFile(std::string(OMBREL_FIXTURE_DIR) + "/physics_puppet.puppet");
    return ombrel::readPuppetFile(bytes);
}

// The whole puppet as JSON text, so that two states can be compared with one string comparison.
std::string written(const Puppet& puppet) {
    ombrel::json::Writer writer;
    puppet.serialize(writer);
    return writer.take();
}

// Takes one fixture through loading, linking, running and writing. Its three drivers are an
// angle-damped hair, a spring earring and one without an output parameter.
TEST(SimplePhysics, APuppetFileWithDriversLoadsRunsAndRoundTrips) {
    const auto puppet = readFixture();
    ASSERT_EQ(puppet->drivers.size(), 3u);
    auto& hair = dynamic_cast<SimplePhysics&>(*puppet->drivers[0]);
    auto& earring = dynamic_cast<SimplePhysics&>(*puppet->drivers[1]);
    auto& loose = dynamic_cast<SimplePhysics&>(*puppet->drivers[2]);
    const int headX = puppet->findParameterIndex("Head:: X");
    Parameter& swing =
        *puppet->parameters[static_cast<std::size_t>(puppet->findParameterIndex("Hair:: Swing"))];
    Parameter& xy = *puppet->parameters[static_cast<std::size_t>(puppet->findParameterIndex("Earring:: XY"))];
    EXPECT_EQ(hair.name, "Hair Physics");
    EXPECT_EQ(hair.outputParameter(), &swing);
    EXPECT_EQ(earring.outputParameter(), &xy);
    EXPECT_EQ(loose.outputParameter(), nullptr);
    // The loose driver has no parameter and so no entry here, though it counts among the three
    // drivers and is still simulated.
    EXPECT_EQ(puppet->drivenParameters.size(), 2u);
    EXPECT_EQ(hair.length, 80);
    EXPECT_EQ(hair.angleDamping, 0.3f);
    EXPECT_EQ(earring.modelType(), PhysicsModel::springPendulum);
    EXPECT_EQ(earring.mapMode, ParamMapMode::xy);
    EXPECT_EQ(earring.outputScale, vec2(2, 2));
    EXPECT_TRUE(earring.localOnly);
    // Absent keys keep the class defaults.
    EXPECT_EQ(loose.modelType(), PhysicsModel::pendulum);
    EXPECT_EQ(loose.length, 100);
    EXPECT_EQ(loose.outputScale, vec2(1, 1));
    // Built at link time below the head (at y -200) and the hair's own offset.
    EXPECT_EQ(hair.anchor(), vec2(0, -190));
    // The bob starts at rest, the hair's length of 80 below its anchor: -190 + 80 = -110.
    EXPECT_EQ(pendulumOf(hair).bob, vec2(0, -110));

    // Taken before the first frame, as the reference for both later comparisons.
    const std::string before = written(*puppet);
    // One frame of 123 seconds comes first, so the finiteness checks below also cover a very long
    // step.
    setClockDelta(123.0);
    puppet->update();
    // Jerk the head to the right: the hair lags behind and the bound node turns.
    puppet->parameters[static_cast<std::size_t>(headX)]->value = vec2(40, 0);
    for (int i = 0; i < 3; ++i) {
        setClockDelta(1.0 / 60);
        puppet->update();
    }
    EXPECT_GT(swing.value.x(), 0.01f);
    Node& hairNode = *Puppet::findNodeByUuid(puppet->root(), 30);
    // The bound node turns by 3.125 per unit of swing. Comparing with the current value shows that
    // the driver's output reached the binding within the same frame.
    EXPECT_NEAR(hairNode.offsetTransform.rotation.z(), swing.value.x() * 3.125f, 1e-4);
    EXPECT_TRUE(omath::vecIsFinite(xy.value));
    EXPECT_TRUE(omath::vecIsFinite(loose.output()));

    // Running changes nothing that is written.
    EXPECT_EQ(written(*puppet), before);
    const auto doc = ombrel::json::Document::parse(before);
    const auto again = ombrel::deserializePuppet(doc.root());
    EXPECT_EQ(written(*again), before);
    // Matched in two pieces, because the enabled, zsort, transform and lockToRoot members stand
    // between the type and the driver's own keys.
    EXPECT_NE(before.find(R"("name":"Earring Physics","type":"SimplePhysics")"), std::string::npos);
    EXPECT_NE(before.find(R"("param":201,"model_type":"SpringPendulum","map_mode":"XY",)"
                          R"("gravity":1.5,"length":30,"frequency":2,"angle_damping":0.4,)"
                          R"("length_damping":0.6,"output_scale":[2,2],"local_only":true})"),
              std::string::npos);
}

// The driver points at a parameter the puppet owns, so removing the parameter has to clear the
// pointer, the stored uuid and the puppet's map entry together.
TEST(SimplePhysics, ForgetsARemovedParameterAndFollowsANewOne) {
    Rig rig;
    Parameter* first = rig.output;
    EXPECT_TRUE(rig.puppet.drivenParameters.contains(first));
    // From here on the test looks at the driver and the map and no longer uses first, which may
    // point at a destroyed parameter.
    rig.puppet.removeParameter(first);
    EXPECT_EQ(rig.driver.outputParameter(), nullptr);
    EXPECT_EQ(rig.driver.outputParameterUuid(), ombrel::noUuid);
    EXPECT_TRUE(rig.puppet.drivenParameters.empty());
    // A driver without an output must still get through its frames.
    rig.frames(2);

    auto replacement = std::make_unique<Parameter>("Other", true);
    // The reference stays valid after the move below, since moving a unique_ptr hands over
    // ownership and leaves the object where it is.
    Parameter& other = *replacement;
    rig.puppet.parameters.push_back(std::move(replacement));
    rig.driver.setOutputParameter(&other);
    EXPECT_EQ(rig.driver.outputParameterUuid(), other.uuid);
    EXPECT_EQ(rig.puppet.drivenParameters.at(&other), &rig.driver);
}

TEST(SimplePhysics, DrawsItsRodThroughTheInstalledDebugDrawer) {
    Rig rig;
    ombrel::setDebugLineDrawer(nullptr);
    // With no drawer installed, drawing is an error and not a silent no-op.
    EXPECT_THROW(rig.driver.drawDebug(), ombrel::Error);
    std::vector<ombrel::DebugLine> lines;
    ombrel::setDebugLineDrawer([&lines](const ombrel::DebugLine& line) { lines.push_back(line); });
    // Runs a frame first so that the anchor and the output hold this rig's positions when the rod
    // is drawn.
    rig.frames(1);
    rig.driver.drawDebug();
    // The drawer holds a reference to the local vector, so it is removed before the assertion
    // below can leave the test early.
    ombrel::setDebugLineDrawer(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    const ombrel::DebugLine& line = lines[0];
    // The rod starts at the driver's anchor. The driver has no offset of its own, so that is the
    // head's translation.
    EXPECT_EQ(line.from, omath::vec3(30, -50, 0));
    EXPECT_EQ(line.to, omath::vec3(rig.driver.output().x(), rig.driver.output().y(), 0));
    EXPECT_EQ(line.color, omath::vec4(1, 0, 1, 1));
    EXPECT_EQ(line.width, 3.0f);
    // Both ends are already in puppet space, so the line carries the identity matrix.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(line.transform.elements[i], omath::mat4Identity().elements[i]);
    }
}

}  // namespace
