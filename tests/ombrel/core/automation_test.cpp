/*
 * Registers an automation type of its own, loads puppets that use it and checks reading, linking
 * to parameters, updating and writing. The base class handles the type, name and bindings, and the
 * registered type adds its own member through the two additional hooks. The fixture registers the
 * type before each test and removes it afterwards, since loading depends on that registry.
 */
#include "ombrel/core/automation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/package.hpp"

namespace {

using ombrel::Automation;
using ombrel::Puppet;

// A registered automation type that counts its frames and keeps a member of
// its own.
class Sway : public Automation {
  public:
    Sway() : Automation("Sway") {}
    // Counting calls lets a test tell whether the puppet's update reached this automation.
    void onUpdate() override { ++frames; }
    void serializeAdditional(ombrel::json::Writer& writer) const override {
        writer.key("speed").number(speed);
    }
    // The result is dropped because a missing speed is no error: the member then keeps its initial
    // 1.
    void deserializeAdditional(ombrel::json::Value value) override {
        static_cast<void>(ombrel::json::readOptional(value, "speed", speed));
    }
    int frames = 0;
    float speed = 1;
};

class AutomationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The factory ignores the puppet it is given; a test below checks that the loaded
        // automation still points at its puppet.
        ombrel::registerAutomationType("Sway", [](Puppet&) { return std::make_unique<Sway>(); });
    }
    void TearDown() override { ombrel::unregisterAutomationType("Sway"); }

    // Both parameters share one name on purpose, so that a binding by name has two candidates.
    static std::string payload(const std::string& automation) {
        return R"({"meta":{"name":"a","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0},)"
               R"("param":[{"uuid":2,"name":"Head:: Yaw-Pitch"},{"uuid":3,"name":"Head:: Yaw-Pitch"}],)"
               R"("automation":[)" +
               automation + "]}";
    }

    static std::unique_ptr<Puppet> load(const std::string& automation) {
        const auto doc = ombrel::json::Document::parse(payload(automation));
        return ombrel::deserializePuppet(doc.root());
    }

    // An empty string means that the load did not throw.
    static std::string failure(const std::string& automation) {
        try {
            static_cast<void>(load(automation));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(AutomationTest, ReadsLinksUpdatesAndWritesARegisteredType) {
    const auto puppet =
        load(R"({"type":"Sway","name":"sway","speed":2.5,"bindings":[)"
             R"({"param":"Head:: Yaw-Pitch","axis":1,"range":[-1,1]},{"param":"Gone","axis":0}]},)"
             R"({"type":"Blink","name":"skipped","bindings":[]})");
    // Two entries are loaded but one remains: Blink is not registered and is passed over without
    // an error.
    ASSERT_EQ(puppet->automation.size(), 1u);
    // A cast to a reference throws on the wrong type, which fails the test instead of leaving a
    // null pointer to follow.
    auto& sway = dynamic_cast<Sway&>(*puppet->automation[0]);
    EXPECT_EQ(sway.puppet, puppet.get());
    EXPECT_EQ(sway.name, "sway");
    EXPECT_EQ(sway.speed, 2.5f);
    ASSERT_EQ(sway.bindings.size(), 2u);
    EXPECT_EQ(sway.bindings[0].paramName, "Head:: Yaw-Pitch");
    EXPECT_EQ(sway.bindings[0].axis, 1);
    EXPECT_EQ(sway.bindings[0].range, omath::vec2(-1, 1));
    // Two parameters named alike: the first in the list.
    EXPECT_EQ(sway.bindings[0].param, puppet->parameters[0].get());
    // A binding whose parameter does not exist is kept with a null param, and its name survives to
    // be written again. Its missing range reads as NaN.
    EXPECT_EQ(sway.bindings[1].param, nullptr);
    EXPECT_TRUE(std::isnan(sway.bindings[1].range.x()));

    puppet->update();
    sway.enabled = false;
    puppet->update();
    // Two updates give one frame, because the second ran with the automation disabled.
    EXPECT_EQ(sway.frames, 1);

    ombrel::json::Writer writer;
    puppet->serialize(writer);
    // The type's own speed comes after the base members, and the NaN range is written as strings.
    EXPECT_NE(writer.text().find(R"("automation":[{"type":"Sway","name":"sway","bindings":[)"
                                 R"({"param":"Head:: Yaw-Pitch","axis":1,"range":[-1,1]},)"
                                 R"({"param":"Gone","axis":0,"range":["nan","nan"]}],"speed":2.5}])"),
              std::string::npos)
        << writer.text();
}

TEST_F(AutomationTest, RequiredMembersAndLenientKinds) {
    EXPECT_EQ(failure(R"({"name":"x","bindings":[]})"), R"(Empty value: "type" is missing)");
    // Unlike a name, a type of the wrong kind throws; only the failure is checked, not its
    // wording.
    EXPECT_NE(failure(R"({"type":7,"name":"x","bindings":[]})"), "");
    EXPECT_EQ(failure(R"({"type":"Sway","bindings":[]})"), R"(Empty value: "name" is missing)");
    EXPECT_EQ(failure(R"({"type":"Sway","name":"x"})"), R"(Empty value: "bindings" is missing)");
    EXPECT_EQ(failure(R"({"type":"Sway","name":"x","bindings":[{"axis":0}]})"),
              R"(Empty value: "param" is missing)");
    EXPECT_EQ(failure(R"({"type":"Sway","name":"x","bindings":[{"param":"p"}]})"),
              R"(Empty value: "axis" is missing)");
    // An unregistered type is skipped before anything else of it is read.
    EXPECT_EQ(failure(R"({"type":"Blink"})"), "");

    // Members that are present but of the wrong kind load as defaults: a null or numeric name
    // becomes empty, bindings of 5 an empty list, and an axis of "1" gives 0.
    const auto puppet = load(R"({"type":"Sway","name":null,"bindings":5},)"
                             R"({"type":"Sway","name":3,"bindings":[{"param":null,"axis":"1"}]})");
    ASSERT_EQ(puppet->automation.size(), 2u);
    EXPECT_EQ(puppet->automation[0]->name, "");
    EXPECT_TRUE(puppet->automation[0]->bindings.empty());
    EXPECT_EQ(puppet->automation[1]->bindings[0].paramName, "");
    EXPECT_EQ(puppet->automation[1]->bindings[0].axis, 0);
    ombrel::json::Writer writer;
    puppet->automation[0]->serialize(writer);
    // The empty name is written as null, not as an empty string, and the speed that was never
    // given appears as 1.
    EXPECT_EQ(writer.text(), R"({"type":"Sway","name":null,"bindings":[],"speed":1})");
}

}  // namespace
