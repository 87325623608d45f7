#include "ombrel/core/uuid.hpp"

#include <random>
#include <vector>

namespace ombrel {

namespace {

// The uuids handed out: open addressing in one array, noUuid marking a free
// slot (it is never handed out), removal by shifting the run after the slot
// back. Every node a puppet file makes draws one and gives it back for the
// file's own: neither allocates.
class TakenUuids {
  public:
    bool insert(std::uint32_t uuid) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = home(uuid);
        for (; slots_[i] != noUuid; i = next(i)) {
            if (slots_[i] == uuid) return false;
        }
        slots_[i] = uuid;
        ++count_;
        return true;
    }

    void erase(std::uint32_t uuid) {
        if (slots_.empty()) return;
        std::size_t hole = home(uuid);
        for (; slots_[hole] != uuid; hole = next(hole)) {
            if (slots_[hole] == noUuid) return;
        }
        // Each later entry of the run moves into the hole unless that would
        // put it before its home slot.
        for (std::size_t i = next(hole); slots_[i] != noUuid; i = next(i)) {
            const std::size_t wanted = home(slots_[i]);
            const bool movable = hole <= i ? (wanted <= hole || wanted > i) : (wanted <= hole && wanted > i);
            if (movable) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = noUuid;
        --count_;
    }

    bool contains(std::uint32_t uuid) const {
        if (slots_.empty()) return false;
        for (std::size_t i = home(uuid); slots_[i] != noUuid; i = next(i)) {
            if (slots_[i] == uuid) return true;
        }
        return false;
    }

  private:
    std::size_t home(std::uint32_t uuid) const noexcept {
        return static_cast<std::size_t>((std::uint64_t{uuid} * 0x9E3779B97F4A7C15u) >> 32) &
               (slots_.size() - 1);
    }
    std::size_t next(std::size_t i) const noexcept { return (i + 1) & (slots_.size() - 1); }

    void grow() {
        std::vector<std::uint32_t> old(slots_.empty() ? 64 : 2 * slots_.size(), noUuid);
        old.swap(slots_);
        count_ = 0;
        for (const std::uint32_t uuid : old) {
            if (uuid != noUuid) insert(uuid);
        }
    }

    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

TakenUuids& takenUuids() {
    thread_local TakenUuids taken;
    return taken;
}

std::mt19937& generator() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

}  // namespace

std::uint32_t createUuid() {
    std::uniform_int_distribution<std::uint32_t> draw(0, noUuid - 1);
    auto& taken = takenUuids();
    for (;;) {
        const std::uint32_t uuid = draw(generator());
        if (taken.insert(uuid)) return uuid;
    }
}

void releaseUuid(std::uint32_t uuid) {
    if (uuid != noUuid) takenUuids().erase(uuid);
}

bool isUuidTaken(std::uint32_t uuid) { return uuid != noUuid && takenUuids().contains(uuid); }

}  // namespace ombrel
