/*
 * Draws ten thousand ids and checks that each is new, differs from noUuid and counts as taken,
 * then releases one and checks that it is free again.
 */
#include "ombrel/core/uuid.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(Uuid, NeverOneThatIsStillHeldNorTheReservedValue) {
    std::unordered_set<std::uint32_t> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t uuid = ombrel::createUuid();
        EXPECT_NE(uuid, ombrel::noUuid);
        EXPECT_TRUE(seen.insert(uuid).second) << uuid;
        EXPECT_TRUE(ombrel::isUuidTaken(uuid));
    }
    const std::uint32_t released = *seen.begin();
    ombrel::releaseUuid(released);
    EXPECT_FALSE(ombrel::isUuidTaken(released));
    EXPECT_FALSE(ombrel::isUuidTaken(ombrel::noUuid));
}

}  // namespace
