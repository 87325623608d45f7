/*
 * Loads a puppet's animations from JSON, ties their lanes to parameters and writes them back.
 * readAnimation builds each animation through deserialize, which hands its lanes to readLane and
 * their keyframes to readKeyframe. Problems in an animation or lane raise to the caller, while a
 * bad keyframe ends only its own lane's keyframe list with a warning. A loaded lane knows its
 * parameter just by uuid until linkAfterLoad fills in the pointer, which serialize then prefers
 * over the stored uuid.
 */
#include "ombrel/core/animation.hpp"

#include "ombrel/core/puppet.hpp"
#include "ombrel/warning.hpp"
#include "platform/format.hpp"

namespace ombrel {

namespace {

// A required member of an animation or lane: missing raises, a value of the
// wrong kind is ignored.
template <class T>
void readRequired(json::Value object, std::string_view key, T& out) {
    // The returned status is dropped on purpose: that is what lets a value of the wrong kind leave
    // the default in out.
    static_cast<void>(json::readMember(object, key, out));
}

json::Value requiredMember(json::Value object, std::string_view key) {
    const json::Value member = object.member(key);
    if (!member.exists()) json::raiseMissing(key);
    return member;
}

// "lanes" and "keyframes": required; null gives none; another kind is ignored.
template <class Read>
void readList(json::Value object, std::string_view key, Read read) {
    // Null still calls read, with an empty array, so the callback can clear its list; another kind
    // never calls it and the old contents stay.
    const json::Value list = requiredMember(object, key);
    if (list.isNull()) read(json::Array());
    if (list.isArray()) read(list.elements());
}

// All three keys are required. Each is read into the keyframe as it comes,
// so a keyframe that fails keeps what was read from it before the problem.
void readKeyframe(json::Value value, Keyframe& keyframe) {
    // Unlike readRequired, a status from readValue is raised here, so a wrong kind counts as a
    // malformed keyframe. The lambda holds out by reference, so the keyframe must outlive the
    // readRecord call.
    const auto field = [](std::string_view key, auto& out) {
        return json::RecordField{key, key, true, [key, &out](json::Value member) {
                                     json::raiseIf(json::readValue(member, out, key));
                                 }};
    };
    json::checkRecord(value, "Keyframe", false);
    json::readRecord(
        value, "Keyframe",
        {field("frame", keyframe.frame), field("value", keyframe.value), field("tension", keyframe.tension)});
}

std::size_t elementCount(json::Array elements) {
    std::size_t count = 0;
    for (const json::Value element : elements) {
        static_cast<void>(element);
        ++count;
    }
    return count;
}

AnimationLane readLane(json::Value value, std::string_view animationName, std::size_t laneIndex) {
    AnimationLane lane;
    // The members are read in this order so that paramUuid is already known when a keyframe
    // warning has to name it.
    lane.interpolation = readInterpolateMode(requiredMember(value, "interpolation"));
    readRequired(value, "uuid", lane.paramUuid);
    lane.paramRef = std::make_shared<AnimationParameterRef>();
    readRequired(value, "target", lane.paramRef->targetAxis);
    readList(value, "keyframes", [&](json::Array elements) {
        // The lane has as many keyframes as the array has elements, whatever
        // they hold; the array lies within the parsed file.
        const std::size_t count = elementCount(elements);
        // Sizing the list up front gives each slot frame 0, value NaN and tension 0.5, which is
        // what unread keyframes keep.
        lane.keyframes.assign(count, Keyframe{});
        std::size_t index = 0;
        for (const json::Value element : elements) {
            try {
                readKeyframe(element, lane.keyframes[index]);
            } catch (const json::Error& error) {
                // A re-save would write the defaults where the file had data.
                warn(platform::format(
                    "Animation \"%s\", lane %s (parameter %s): keyframe %s of %s is malformed (%s): "
                    "reading stops there, the keyframes after it keep the defaults",
                    animationName, laneIndex, lane.paramUuid, index, count, error.what()));
                // This leaves the lambda, not readLane, so merge_mode is still read and the lane
                // is kept. With five elements and a bad one at index 2, keyframes 0 and 1 are
                // complete, 2 may be partly read, and 3 and 4 hold defaults.
                return;
            }
            ++index;
        }
    });
    // Optional: without the key the lane stays at forced.
    if (const json::Value mode = value.member("merge_mode"); mode.exists()) {
        lane.mergeMode = readMergeMode(mode);
    }
    return lane;
}

}  // namespace

// Values go straight into this object, so a raise midway leaves the earlier members changed. The
// name serves only the keyframe warnings.
void Animation::deserialize(json::Value value, std::string_view name) {
    readRequired(value, "timestep", timestep);
    readRequired(value, "additive", additive);
    if (value.member("animationWeight").exists()) readRequired(value, "animationWeight", animationWeight);
    readRequired(value, "length", length);
    readRequired(value, "leadIn", leadIn);
    readRequired(value, "leadOut", leadOut);
    readList(value, "lanes", [&](json::Array elements) {
        lanes.clear();
        // lanes.size() is taken before the push, so it is the index of the lane being read.
        for (const json::Value element : elements) lanes.push_back(readLane(element, name, lanes.size()));
    });
}

void Animation::serialize(json::Writer& writer) const {
    writer.beginObject();
    writer.key("timestep").number(timestep);
    writer.key("additive").boolean(additive);
    writer.key("length").integer(length);
    writer.key("leadIn").integer(leadIn);
    writer.key("leadOut").integer(leadOut);
    writer.key("animationWeight").number(animationWeight);
    writer.key("lanes").beginArray();
    for (const AnimationLane& lane : lanes) {
        writer.beginObject();
        writer.key("interpolation").string(interpolateModeName(lane.interpolation));
        // A linked parameter supplies its current uuid; an unlinked lane, or one whose parameter
        // was not found, writes back the uuid it was read with, so the reference survives a save.
        const Parameter* param = lane.paramRef ? lane.paramRef->param : nullptr;
        writer.key("uuid").uint(param != nullptr ? param->uuid : lane.paramUuid);
        writer.key("target").integer(lane.paramRef ? lane.paramRef->targetAxis : 0);
        writer.key("keyframes").beginArray();
        for (const Keyframe& keyframe : lane.keyframes) {
            writer.beginObject();
            writer.key("frame").integer(keyframe.frame);
            writer.key("value").number(keyframe.value);
            writer.key("tension").number(keyframe.tension);
            writer.endObject();
        }
        writer.endArray();
        writer.key("merge_mode").string(mergeModeName(lane.mergeMode));
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
}

// Run this after deserialize, once the puppet holds its parameters.
void Animation::linkAfterLoad(Puppet& puppet) {
    for (AnimationLane& lane : lanes) {
        if (lane.paramRef) lane.paramRef->param = puppet.findParameter(lane.paramUuid);
    }
}

json::Status readAnimation(json::Value animations, AnimationMap& out) {
    for (const json::Member member : animations.members()) {
        Animation animation;
        // Filled as a local first, so an animation that raises never enters the map, though those
        // read before it remain in out.
        animation.deserialize(member.value, member.key);
        out.insert_or_assign(std::string(member.key), std::move(animation));
    }
    return std::nullopt;
}

}  // namespace ombrel
