/*
 * Draws thousands of ids through createUuid and checks the registry's answers against containers
 * the tests fill themselves, each test leaving ids taken at its end.
 */
#include "ombrel/core/uuid.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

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

// Released in a scattered order, held ones stay held and released ones can
// be drawn again, through many growths of the table.
TEST(Uuid, ReleasingKeepsEveryOtherHeldOneHeld) {
    std::vector<std::uint32_t> drawn;
    for (int i = 0; i < 20000; ++i) drawn.push_back(ombrel::createUuid());
    std::vector<std::uint32_t> released;
    std::vector<std::uint32_t> held;
    // 7919 is not a multiple of 3, so this picks i = 0, 3, 6 and so on: 6667 ids are released and
    // 13333 stay held.
    for (std::size_t i = 0; i < drawn.size(); ++i) (i * 7919 % 3 == 0 ? released : held).push_back(drawn[i]);
    for (const std::uint32_t uuid : released) ombrel::releaseUuid(uuid);
    // A second release of the same id must change nothing for the others.
    ombrel::releaseUuid(released.front());
    for (const std::uint32_t uuid : released) EXPECT_FALSE(ombrel::isUuidTaken(uuid)) << uuid;
    for (const std::uint32_t uuid : held) EXPECT_TRUE(ombrel::isUuidTaken(uuid)) << uuid;
    std::unordered_set<std::uint32_t> stillHeld(held.begin(), held.end());
    // 20000 draws outnumber the 6667 released ids, so new values are drawn as well.
    for (int i = 0; i < 20000; ++i) EXPECT_FALSE(stillHeld.contains(ombrel::createUuid()));
}

}  // namespace
