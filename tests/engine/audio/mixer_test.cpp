/*
 * Checks how the master volume and a channel's own gain combine into the volume a channel plays
 * at. The volumes are shared by the whole program, so each case resets them before setting its
 * own.
 */
#include "engine/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ChannelVolume, FollowsTheMasterVolumeAndClampsNamedChannels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a gain of its own, a channel gets the product clamped to 0..1: 0.8 * 0.5 gives 0.4, and
    // 0.8 * 2.0 = 1.6 gives 1. Without one it follows the master unclamped, as "voice" does.
    const struct {
        float master;
        float sfx;  // NaN: no gain of its own
        const char* channel;
        float expected;
    } cases[] = {
        {1.0f, nan, "", 1.0f},
        {1.0f, nan, "Main", 1.0f},
        {1.0f, nan, "sfx", 1.0f},
        {0.8f, 2.0f, "sfx", 1.0f},
        {0.8f, 0.5f, "sfx", 0.4f},
        {0.8f, -1.0f, "sfx", 0.0f},
        {0.8f, 0.5f, "voice", 0.8f},
        // The main channel is the master volume, unclamped.
        {1.5f, 0.5f, "main", 1.5f},
        {1.5f, nan, "sfx", 1.5f},
    };
    for (const auto& c : cases) {
        engine::resetVolumes();
        engine::setMasterVolume(c.master);
        if (!std::isnan(c.sfx)) engine::setChannelVolume("sfx", c.sfx);
        EXPECT_FLOAT_EQ(engine::channelVolume(c.channel), c.expected)
            << "channel '" << c.channel << "', master " << c.master << ", sfx " << c.sfx;
    }

    engine::resetVolumes();
    // A NaN gain passes through the clamp.
    engine::setChannelVolume("sfx", nan);
    EXPECT_TRUE(std::isnan(engine::channelVolume("sfx")));
    engine::resetVolumes();
    EXPECT_EQ(engine::masterVolume(), 1.0f);
    EXPECT_EQ(engine::channelVolume("sfx"), 1.0f);
}

}  // namespace
