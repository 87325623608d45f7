// Animation records of a puppet as the puppet keeps them: a map from name to
// record, read through the module's animation reader and written back by each
// record. The animation classes (lanes, keyframes) build on Animation and
// install the reader. Depends on the JSON layer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ombrel/fmt/json.hpp"

namespace ombrel {

class Puppet;

class Animation {
public:
    Animation() = default;
    virtual ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // The object (with braces).
    virtual void serialize(json::Writer& writer) const = 0;
    virtual void rebuildAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
    virtual void linkAfterLoad(Puppet& puppet) { static_cast<void>(puppet); }
};

using AnimationMap = std::map<std::string, std::unique_ptr<Animation>, std::less<>>;

// Reads the value of the payload's "animations" into the map. The puppet
// ignores what it reports; exceptions fail the load.
using AnimationReader = std::function<json::Status(json::Value animations, AnimationMap& out)>;

// The reader in force for this thread; at first one that reads nothing.
const AnimationReader& animationReader();
void setAnimationReader(AnimationReader reader);

}  // namespace ombrel
