// Identifiers of puppet objects: unsigned 32-bit numbers drawn at random, never
// one that is still held. Per thread, like everything of the puppet library.
// Depends on the standard library only.
#pragma once

#include <cstdint>

namespace ombrel {

// Stands for "no object" wherever a uuid refers to something; never drawn.
inline constexpr std::uint32_t noUuid = 0xFFFFFFFFu;

// A new identifier, uniform over 0 to 4294967294, other than every one handed
// out and not yet released. The generator (MT19937) is seeded once per thread
// from std::random_device.
std::uint32_t createUuid();
// Gives an identifier back; releasing one that is not held does nothing.
void releaseUuid(std::uint32_t uuid);
bool isUuidTaken(std::uint32_t uuid);

}  // namespace ombrel
