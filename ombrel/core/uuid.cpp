/*
 * Draws random identifiers and redraws on collision with a per-thread set of those still held, so
 * an identifier has to be released on the thread that created it to become free again.
 */
#include "ombrel/core/uuid.hpp"

#include <random>
#include <unordered_set>

namespace ombrel {

namespace {

std::unordered_set<std::uint32_t>& takenUuids() {
    thread_local std::unordered_set<std::uint32_t> taken;
    return taken;
}

std::mt19937& generator() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

}  // namespace

std::uint32_t createUuid() {
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::uint32_t> draw(0, noUuid - 1);
    auto& taken = takenUuids();
    for (;;) {
        const std::uint32_t uuid = draw(generator());
        if (taken.insert(uuid).second) return uuid;
    }
}

void releaseUuid(std::uint32_t uuid) { takenUuids().erase(uuid); }

bool isUuidTaken(std::uint32_t uuid) { return takenUuids().contains(uuid); }

}  // namespace ombrel
