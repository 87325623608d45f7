#include "ombrel/core/animation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/package.hpp"
#include "ombrel/warning.hpp"

namespace {

using ombrel::InterpolateMode;
using ombrel::ParamMergeMode;

std::string payload(const std::string& animations) {
    return R"({"meta":{"name":"a","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0},)"
           R"("param":[{"uuid":40,"name":"Blink"}],"animations":)" +
           animations + "}";
}

std::unique_ptr<ombrel::Puppet> load(const std::string& animations) {
    const auto doc = ombrel::json::Document::parse(payload(animations));
    return ombrel::deserializePuppet(doc.root());
}

std::string failure(const std::string& animations) {
    try {
        static_cast<void>(load(animations));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// An animation object with these lanes.
std::string animation(const std::string& lanes, const char* more = R"("animationWeight":0.5,)") {
    return std::string(R"({"timestep":0.02,"additive":true,)") + more +
           R"("length":30,"leadIn":2,"leadOut":-1,"lanes":[)" + lanes + "]}";
}

std::string lane(const std::string& keyframes, const char* more = "") {
    return std::string(R"({"interpolation":"Cubic","uuid":40,"target":1,"keyframes":[)") + keyframes +
           "]" + more + "}";
}

TEST(Animation, ReadsLinksAndWritesItsRecords) {
    const auto puppet = load(
        "{\"blink\":" + animation(lane(R"({"frame":1,"value":0.5,"tension":0},{"tension":1,"value":1,"frame":2,"x":0})",
                                       R"(,"merge_mode":"multiplicative")") +
                                  "," +
                                  R"({"interpolation":"Linear","uuid":99,"target":0,"keyframes":null})") +
        ",\"idle\":" + animation("", "") + "}");
    ASSERT_EQ(puppet->animations.size(), 2u);
    const ombrel::Animation& blink = puppet->animations.at("blink");
    EXPECT_EQ(blink.timestep, 0.02f);
    EXPECT_TRUE(blink.additive);
    EXPECT_EQ(blink.length, 30);
    EXPECT_EQ(blink.leadIn, 2);
    EXPECT_EQ(blink.leadOut, -1);
    ASSERT_EQ(blink.lanes.size(), 2u);
    const ombrel::AnimationLane& first = blink.lanes[0];
    EXPECT_EQ(first.interpolation, InterpolateMode::cubic);
    EXPECT_EQ(first.mergeMode, ParamMergeMode::multiplicative);
    EXPECT_EQ(first.paramRef->param, puppet->parameters[0].get());
    EXPECT_EQ(first.paramRef->targetAxis, 1);
    ASSERT_EQ(first.keyframes.size(), 2u);
    EXPECT_EQ(first.keyframes[1].frame, 2);
    EXPECT_EQ(first.keyframes[1].tension, 1);
    EXPECT_EQ(blink.lanes[1].mergeMode, ParamMergeMode::forced);
    EXPECT_EQ(blink.lanes[1].paramRef->param, nullptr);
    EXPECT_TRUE(blink.lanes[1].keyframes.empty());
    EXPECT_TRUE(std::isnan(puppet->animations.at("idle").animationWeight));

    ombrel::json::Writer writer;
    puppet->serialize(writer);
    EXPECT_NE(writer.text().find(
                  R"("animations":{"blink":{"timestep":0.02,"additive":true,"length":30,"leadIn":2,)"
                  R"("leadOut":-1,"animationWeight":0.5,"lanes":[{"interpolation":"Cubic","uuid":40,)"
                  R"("target":1,"keyframes":[{"frame":1,"value":0.5,"tension":0},)"
                  R"({"frame":2,"value":1,"tension":1}],"merge_mode":"Multiplicative"},)"
                  R"({"interpolation":"Linear","uuid":99,"target":0,"keyframes":[],"merge_mode":"Forced"}]},)"
                  R"("idle":{"timestep":0.02,"additive":true,"length":30,"leadIn":2,"leadOut":-1,)"
                  R"("animationWeight":"nan","lanes":[]}})"),
              std::string::npos)
        << writer.text();

    // A lane writes the uuid of its linked parameter.
    puppet->parameters[0]->uuid = 41;
    ombrel::json::Writer again;
    puppet->animations.at("blink").serialize(again);
    EXPECT_NE(again.text().find(R"("uuid":41)"), std::string::npos);
    // Removing the parameter leaves the lane with its own uuid.
    puppet->removeParameter(puppet->parameters[0].get());
    ombrel::json::Writer removed;
    puppet->animations.at("blink").serialize(removed);
    EXPECT_NE(removed.text().find(R"("uuid":40)"), std::string::npos);
}

TEST(Animation, AnimationMembersAndDefaults) {
    const auto later = load(R"({"a":)" + animation("") + R"(,"a":)" +
                            animation("", R"("animationWeight":2,)") + "}");
    EXPECT_EQ(later->animations.at("a").animationWeight, 2);
    EXPECT_TRUE(load("null")->animations.empty());
    EXPECT_TRUE(load("[1,2]")->animations.empty());
    const auto defaults = load(R"({"d":{"timestep":"x","additive":1,"length":2.5,"leadIn":0,)"
                               R"("leadOut":0,"lanes":5}})");
    const ombrel::Animation& d = defaults->animations.at("d");
    EXPECT_EQ(d.timestep, 0.0166f);
    EXPECT_FALSE(d.additive);
    EXPECT_EQ(d.length, 0);
    EXPECT_TRUE(d.lanes.empty());

    EXPECT_EQ(failure(R"({"a":{"timestep":1,"additive":true,"length":1,"leadOut":1,"lanes":[]}})"),
              R"(Empty value: "leadIn" is missing)");
    EXPECT_EQ(failure(R"({"a":{"timestep":1,"additive":true,"length":1,"leadIn":1,"leadOut":1}})"),
              R"(Empty value: "lanes" is missing)");
    EXPECT_EQ(failure(R"({"a":)" + animation(R"({"interpolation":"Linear","uuid":1,"target":0})") + "}"),
              R"(Empty value: "keyframes" is missing)");
    EXPECT_EQ(failure(R"({"a":)" + animation(R"({"interpolation":"linear","uuid":1,"target":0,"keyframes":[]})") + "}"),
              "Unable to deserialize string 'linear' to InterpolateModeAllowed keys:allowedKeys");
    EXPECT_EQ(failure(R"({"a":)" + animation(lane("", R"(,"merge_mode":null)")) + "}"),
              "Unable to deserialize string '' to ParamMergeModeAllowed keys:allowedKeys");
}

// The warnings the library gives while the test body runs.
class Warnings {
public:
    Warnings() {
        ombrel::setWarningSink([this](const std::string& message) { lines.push_back(message); });
    }
    ~Warnings() { ombrel::setWarningSink(nullptr); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    std::vector<std::string> lines;
};

struct Frame {
    int frame;
    float value;
    float tension;
};

void expectKeyframes(const ombrel::AnimationLane& lane, const std::vector<Frame>& expected) {
    ASSERT_EQ(lane.keyframes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "keyframe " << i);
        EXPECT_EQ(lane.keyframes[i].frame, expected[i].frame);
        EXPECT_EQ(lane.keyframes[i].value, expected[i].value);
        EXPECT_EQ(lane.keyframes[i].tension, expected[i].tension);
    }
}

TEST(Animation, AKeyframeWithoutTensionTakesTheDefaultAndTheLaneGoesOn) {
    Warnings warnings;
    const auto puppet = load(R"({"walk":)" +
                             animation(lane(R"({"frame":1,"value":0.5,"tension":0},)"
                                            R"({"frame":2,"value":1},)"
                                            R"({"frame":3,"value":0,"tension":0.25})")) +
                             "}");
    expectKeyframes(puppet->animations.at("walk").lanes[0], {{1, 0.5f, 0}, {2, 1, 0.5f}, {3, 0, 0.25f}});
    EXPECT_EQ(warnings.lines, std::vector<std::string>{});
}

TEST(Animation, AMalformedKeyframeIsSkippedWithAWarningAndTheOthersKept) {
    Warnings warnings;
    const auto puppet = load(
        R"({"walk":)" +
        animation(lane(R"({"frame":0,"value":0,"tension":0})") + "," +
                  lane(R"({"frame":1,"value":0.5,"tension":0},)"
                       R"({"frame":1,"frame":2,"value":1,"tension":0},)"
                       R"(null,)"
                       R"({"frame":"1","value":1,"tension":0},)"
                       R"({"value":1,"tension":0},)"
                       R"({"frame":5,"tension":0},)"
                       R"({"frame":6,"value":1,"tension":true},)"
                       R"({"frame":-1,"value":null,"tension":"inf"},)"
                       R"({"frame":7,"value":0.25,"tension":1})")) +
        "}");
    const ombrel::Animation& walk = puppet->animations.at("walk");
    ASSERT_EQ(walk.lanes.size(), 2u);
    expectKeyframes(walk.lanes[0], {{0, 0, 0}});
    const auto& kept = walk.lanes[1].keyframes;
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].frame, 1);
    EXPECT_EQ(kept[1].frame, -1);
    EXPECT_TRUE(std::isnan(kept[1].value));
    EXPECT_EQ(kept[1].tension, std::numeric_limits<float>::infinity());
    EXPECT_EQ(kept[2].frame, 7);
    EXPECT_EQ(kept[2].value, 0.25f);
    EXPECT_EQ(kept[2].tension, 1);

    const std::string lane1 = R"(Animation "walk", lane 1 (parameter 40): keyframe )";
    ASSERT_EQ(warnings.lines.size(), 6u);
    EXPECT_EQ(warnings.lines[0], lane1 + "1 is skipped: Duplicate member frame in Keyframe");
    EXPECT_EQ(warnings.lines[1],
              lane1 + "2 is skipped: Cann't deserialize Keyframe. Unexpected data: null_");
    EXPECT_EQ(warnings.lines[2].rfind(lane1 + "3 is skipped: Wrong kind of value for \"frame\"", 0), 0u)
        << warnings.lines[2];
    EXPECT_EQ(warnings.lines[3], lane1 + "4 is skipped: Missing required member frame in Keyframe");
    EXPECT_EQ(warnings.lines[4], lane1 + "5 is skipped: Missing required member value in Keyframe");
    EXPECT_EQ(warnings.lines[5].rfind(lane1 + "6 is skipped: Wrong kind of value for \"tension\"", 0), 0u)
        << warnings.lines[5];
}

}  // namespace
