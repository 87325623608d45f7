/*
 * Feeds small puppet documents through the package reader and checks the animations that come out,
 * how they are written back and what happens to bad input. The helpers nest JSON text: keyframes
 * go into a lane, lanes into an animation, animations into a puppet with a single parameter, uuid
 * 40. Bad input falls into three groups: members of the wrong kind fall back to defaults, missing
 * required members and unknown enum names throw, and a malformed keyframe only ends its lane's
 * reading with a warning. Warnings reach the tests through a process-wide sink, which has to be
 * cleared after use.
 */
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

// The argument is pasted in as raw JSON, so a test can also pass null or an array in place of the
// object.
std::string payload(const std::string& animations) {
    return R"({"meta":{"name":"a","version":"1"},"nodes":{"uuid":1,"enabled":true,"zsort":0},)"
           R"("param":[{"uuid":40,"name":"Blink"}],"animations":)" +
           animations + "}";
}

// The parsed document is local and gone once this returns, so the tests look at the puppet alone.
std::unique_ptr<ombrel::Puppet> load(const std::string& animations) {
    const auto doc = ombrel::json::Document::parse(payload(animations));
    return ombrel::deserializePuppet(doc.root());
}

// An empty result means the load succeeded; otherwise it is the exception's text, which the tests
// compare word for word.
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
    // The extra text lands between two members, so it must end with a comma or be empty; passing
    // "" leaves animationWeight out altogether.
    return std::string(R"({"timestep":0.02,"additive":true,)") + more +
           R"("length":30,"leadIn":2,"leadOut":-1,"lanes":[)" + lanes + "]}";
}

// Here the extra text follows the closing bracket of the keyframes, so it must begin with a comma.
// Target 1 and uuid 40 link the lane to the second axis of Blink.
std::string lane(const std::string& keyframes, const char* more = "") {
    return std::string(R"({"interpolation":"Cubic","uuid":40,"target":1,"keyframes":[)") + keyframes + "]" +
           more + "}";
}

TEST(Animation, ReadsLinksAndWritesItsRecords) {
    // The second keyframe has its members in another order plus an unknown "x", and the second
    // lane names uuid 99, which no parameter has, with null for its keyframes. All of this has to
    // load.
    const auto puppet =
        load("{\"blink\":" +
             animation(lane(R"({"frame":1,"value":0.5,"tension":0},{"tension":1,"value":1,"frame":2,"x":0})",
                            R"(,"merge_mode":"multiplicative")") +
                       "," + R"({"interpolation":"Linear","uuid":99,"target":0,"keyframes":null})") +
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
    // Without a merge_mode the lane falls back to forced, and with an unmatched uuid it still has
    // a paramRef, whose param is null.
    EXPECT_EQ(blink.lanes[1].mergeMode, ParamMergeMode::forced);
    EXPECT_EQ(blink.lanes[1].paramRef->param, nullptr);
    EXPECT_TRUE(blink.lanes[1].keyframes.empty());
    // An animationWeight that was left out reads as NaN, so a plain equality check would fail
    // here.
    EXPECT_TRUE(std::isnan(puppet->animations.at("idle").animationWeight));

    ombrel::json::Writer writer;
    puppet->serialize(writer);
    // Member order on output is fixed whatever the input order was: the keyframe read as tension,
    // value, frame is written as frame, value, tension, without "x". The missing weight becomes
    // the string "nan", the null keyframes an empty array, and the unlinked lane keeps uuid 99.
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
    // This is 40 and not the 41 written just before: writing through the link did not touch the
    // uuid the lane had read.
    EXPECT_NE(removed.text().find(R"("uuid":40)"), std::string::npos);
}

TEST(Animation, AnimationMembersAndDefaults) {
    // With a repeated animation name the later one wins: the weight is 2 from the second object,
    // not 0.5 from the first.
    const auto later =
        load(R"({"a":)" + animation("") + R"(,"a":)" + animation("", R"("animationWeight":2,)") + "}");
    EXPECT_EQ(later->animations.at("a").animationWeight, 2);
    EXPECT_TRUE(load("null")->animations.empty());
    EXPECT_TRUE(load("[1,2]")->animations.empty());
    // Each member is present but of the wrong kind, so it takes its default: "x" gives a timestep
    // of 0.0166, the number 1 is not accepted as true, 2.5 is not cut down to 2 but gives length
    // 0, and 5 gives no lanes.
    const auto defaults = load(R"({"d":{"timestep":"x","additive":1,"length":2.5,"leadIn":0,)"
                               R"("leadOut":0,"lanes":5}})");
    const ombrel::Animation& d = defaults->animations.at("d");
    EXPECT_EQ(d.timestep, 0.0166f);
    EXPECT_FALSE(d.additive);
    EXPECT_EQ(d.length, 0);
    EXPECT_TRUE(d.lanes.empty());

    // Being absent is stricter than being of the wrong kind: the load throws and names the missing
    // member.
    EXPECT_EQ(failure(R"({"a":{"timestep":1,"additive":true,"length":1,"leadOut":1,"lanes":[]}})"),
              R"(Empty value: "leadIn" is missing)");
    EXPECT_EQ(failure(R"({"a":{"timestep":1,"additive":true,"length":1,"leadIn":1,"leadOut":1}})"),
              R"(Empty value: "lanes" is missing)");
    EXPECT_EQ(failure(R"({"a":)" + animation(R"({"interpolation":"Linear","uuid":1,"target":0})") + "}"),
              R"(Empty value: "keyframes" is missing)");
    // Enum names are matched with their case, so "linear" is refused where "Linear" is read.
    EXPECT_EQ(failure(R"({"a":)" +
                      animation(R"({"interpolation":"linear","uuid":1,"target":0,"keyframes":[]})") + "}"),
              "Unable to deserialize string 'linear' to InterpolateModeAllowed keys:allowedKeys");
    // A null merge_mode is not the same as none: it is looked up as an empty name and throws,
    // while leaving it out gives forced.
    EXPECT_EQ(failure(R"({"a":)" + animation(lane("", R"(,"merge_mode":null)")) + "}"),
              "Unable to deserialize string '' to ParamMergeModeAllowed keys:allowedKeys");
}

// The warnings the library gives while the test body runs.
class Warnings {
  public:
    // The sink captures this object's address, so the destructor must clear it before the object
    // goes, and copying is deleted because a copy would not be the one receiving lines.
    Warnings() {
        ombrel::setWarningSink([this](const std::string& message) { lines.push_back(message); });
    }
    ~Warnings() { ombrel::setWarningSink(nullptr); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    std::vector<std::string> lines;
};

// Expected contents of one keyframe, in the order frame, value, tension.
struct Frame {
    int frame;
    float value;
    float tension;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// What a keyframe holds when nothing was read into it.
const Frame unread{0, nan, 0.5f};

// Equal, NaN matching NaN.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A wrong count ends this function before the loop, which would otherwise index past the shorter
// list; the calling test carries on.
void expectKeyframes(const ombrel::AnimationLane& lane, const std::vector<Frame>& expected) {
    ASSERT_EQ(lane.keyframes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "keyframe " << i);
        EXPECT_EQ(lane.keyframes[i].frame, expected[i].frame);
        EXPECT_TRUE(same(lane.keyframes[i].value, expected[i].value)) << lane.keyframes[i].value;
        EXPECT_TRUE(same(lane.keyframes[i].tension, expected[i].tension)) << lane.keyframes[i].tension;
    }
}

// The lane keeps one keyframe per element. The first element that is not an
// object, repeats a key, lacks one or holds a value it cannot read ends the
// reading: it keeps what was read from it before, every later one keeps the
// defaults, and a warning says where (the data a re-save would lose).
TEST(Animation, AMalformedKeyframeEndsItsLanesReadingAndTheRestKeepTheDefaults) {
    const std::string ok = R"({"frame":1,"value":0.5,"tension":0})";
    // In the cases below, members count in the order they stand in the text. With "value":3 ahead
    // of the unreadable "frame":"1", the result is frame 0, value 3 and default tension 0.5,
    // although a tension of 0 follows.
    const struct {
        std::string keyframes;
        std::vector<Frame> expected;
        std::string problem;  // the warning's reason; empty: no warning
    } cases[] = {
        // The case as the rule gives it: the missing tension stops the lane.
        {ok + R"(,{"frame":2,"value":1},{"frame":3,"value":0,"tension":0.5})",
         {{1, 0.5f, 0}, {2, 1, 0.5f}, unread},
         "keyframe 1 of 3 is malformed (Missing required member tension in Keyframe)"},
        {R"({"tension":1,"x":[],"value":1,"frame":2},{"frame":-1,"value":null,"tension":"inf"})",
         {{2, 1, 1}, {-1, nan, std::numeric_limits<float>::infinity()}},
         ""},
        {ok + R"(,{"frame":4,"value":2,"frame":5,"tension":1},)" + ok,
         {{1, 0.5f, 0}, {4, 2, 0.5f}, unread},
         "keyframe 1 of 3 is malformed (Duplicate member frame in Keyframe)"},
        {"null," + ok,
         {unread, unread},
         "keyframe 0 of 2 is malformed (Cann't deserialize Keyframe. Unexpected data: null_)"},
        {ok + ",5," + ok + "," + ok,
         {{1, 0.5f, 0}, unread, unread, unread},
         "keyframe 1 of 4 is malformed (Cann't deserialize Keyframe. Unexpected data: number)"},
        {R"({"value":3,"frame":"1","tension":0},)" + ok,
         {{0, 3, 0.5f}, unread},
         "keyframe 0 of 2 is malformed (Wrong kind of value for \"frame\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyframes);
        Warnings warnings;
        // A good lane goes first, so the bad one has index 1 in the warning, and lane 0 shows that
        // the trouble stays within its own lane.
        const auto puppet =
            load(R"({"walk":)" +
                 animation(lane(R"({"frame":0,"value":0,"tension":0})") + "," + lane(c.keyframes)) + "}");
        const ombrel::Animation& walk = puppet->animations.at("walk");
        ASSERT_EQ(walk.lanes.size(), 2u);
        expectKeyframes(walk.lanes[0], {{0, 0, 0}});
        expectKeyframes(walk.lanes[1], c.expected);
        if (c.problem.empty()) {
            EXPECT_EQ(warnings.lines, std::vector<std::string>{});
            continue;
        }
        // One warning per lane, however many keyframes were left unread.
        ASSERT_EQ(warnings.lines.size(), 1u);
        const std::string& line = warnings.lines[0];
        const std::string start = R"(Animation "walk", lane 1 (parameter 40): )" + c.problem;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The last case's reason is deliberately cut short and leaves the rest of the text
        // open.
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        const std::string end = "reading stops there, the keyframes after it keep the defaults";
        EXPECT_TRUE(line.ends_with(end)) << line;
    }
}

}  // namespace
