#include "ombrel/core/animation.hpp"

namespace ombrel {

namespace {

AnimationReader& readerSlot() {
    thread_local AnimationReader reader = [](json::Value, AnimationMap&) -> json::Status {
        return std::nullopt;
    };
    return reader;
}

}  // namespace

Animation::~Animation() = default;

const AnimationReader& animationReader() { return readerSlot(); }

void setAnimationReader(AnimationReader reader) { readerSlot() = std::move(reader); }

}  // namespace ombrel
