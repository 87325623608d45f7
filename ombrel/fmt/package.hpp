// Reading puppet files: the container (magic, JSON model, texture blobs,
// optional extension records) into a ready Puppet. Needs a current GL context
// for the textures. Depends on the puppet, texture and JSON modules.
//
// Layout, integers unsigned 32-bit big-endian: "TRNSRTS\0", J, J bytes of
// JSON, "TEX_SECT", N, N texture records (L, encoding byte, L bytes), then
// optionally "EXT_SECT", M, M extension records (n, name, p, payload).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ombrel/core/puppet.hpp"
#include "ombrel/fmt/json.hpp"

namespace ombrel {

// The puppet of a whole file's bytes, or an exception carrying the reason.
// A failed read leaves no texture loading pass behind.
std::unique_ptr<Puppet> readPuppetFile(std::span<const std::uint8_t> bytes);
// A new puppet read from a parsed payload; a problem the reader returns is raised.
std::unique_ptr<Puppet> deserializePuppet(json::Value payload);
// Set by the first file read and never cleared: parts then take their
// textures by slot number.
bool loadingFromFile() noexcept;

}  // namespace ombrel
