/*
 * Keeps one master volume and a map of per-channel gains and combines them when a gain is asked
 * for; a change here reaches a source the next time its gain is set.
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace engine {

namespace {

float master = 1.0f;
std::map<std::string, float, std::less<>> channelVolumes;

bool isMainChannel(std::string_view name) { return name.empty() || name == "Main" || name == "main"; }

}  // namespace

float channelVolume(std::string_view name) {
    if (isMainChannel(name)) return master;
    const auto found = channelVolumes.find(name);
    if (found == channelVolumes.end()) return master;
    // An own gain of 0.5 under a master of 0.8 gives 0.4; 1.5 under 1 is cut to 1.
    const float volume = found->second * master;
    // std::clamp needs ordered values, which NaN is not.
    if (std::isnan(volume)) return volume;
    return std::clamp(volume, 0.0f, 1.0f);
}

float masterVolume() { return master; }
void setMasterVolume(float volume) { master = volume; }
void setChannelVolume(const std::string& name, float volume) { channelVolumes[name] = volume; }

void resetVolumes() {
    master = 1.0f;
    channelVolumes.clear();
}

}  // namespace engine
