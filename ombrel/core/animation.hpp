// Animation records of a puppet: for each named animation a set of lanes,
// each lane the keyframes of one axis of one parameter. The library reads
// them with the puppet, links every lane to its parameter by uuid and writes
// them back; it does not play them. Depends on the parameter module (for the
// merge and interpolation modes) and the JSON layer.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/core/param.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Puppet;

struct Keyframe {
    std::int32_t frame = 0;
    float value = std::numeric_limits<float>::quiet_NaN();
    float tension = 0.5f;
};

// The target of a lane; every lane read from a file has its own.
struct AnimationParameterRef {
    // The parameter whose uuid is the lane's, found when the puppet is linked.
    Parameter* param = nullptr;
    std::int32_t targetAxis = 0;
};

struct AnimationLane {
    std::uint32_t paramUuid = 0;
    std::shared_ptr<AnimationParameterRef> paramRef;
    std::vector<Keyframe> keyframes;
    InterpolateMode interpolation = InterpolateMode::nearest;
    ParamMergeMode mergeMode = ParamMergeMode::forced;
};

struct Animation {
    // Seconds per frame: the float nearest to 0.0166, not 1/60.
    float timestep = 0.0166f;
    bool additive = false;
    float animationWeight = std::numeric_limits<float>::quiet_NaN();
    std::vector<AnimationLane> lanes;
    std::int32_t length = 0;
    std::int32_t leadIn = -1;
    std::int32_t leadOut = -1;

    // Reads the members; a missing required key and a bad mode name raise; a
    // value of the wrong kind is ignored. A malformed keyframe (not an
    // object, a key repeated, "frame" or "value" missing or unreadable) is
    // skipped with a warning naming the animation, the lane and the
    // keyframe; one without "tension" takes 0.5.
    void deserialize(json::Value value, std::string_view name);
    // The object (with braces).
    void serialize(json::Writer& writer) const;
    void rebuildAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
    // Every lane's parameter by uuid.
    void linkAfterLoad(Puppet& puppet);
};

using AnimationMap = std::map<std::string, Animation, std::less<>>;

// Reads the payload's "animations": an object of animations by name (a later
// member of the same name replaces an earlier one); null or another kind
// reads nothing. Reports no error; malformed animations raise.
json::Status readAnimation(json::Value animations, AnimationMap& out);

}  // namespace ombrel
