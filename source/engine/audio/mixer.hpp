// The volumes of named mixer channels, which Sound and Music multiply into
// their gain. The main channel ("", "Main" or "main") follows the master
// volume; every other channel is its own gain times the master volume.
// Main thread only. Depends on nothing.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The gain factor of a channel: the master volume for the main channel and
// for a channel without its own gain (both unclamped), otherwise the
// channel's gain times the master volume clamped to [0, 1] (NaN stays NaN).
float channelVolume(std::string_view name);

float masterVolume();
void setMasterVolume(float volume);
void setChannelVolume(const std::string& name, float volume);
// Forgets every channel's own gain and puts the master volume back to 1.
void resetVolumes();

}  // namespace engine
