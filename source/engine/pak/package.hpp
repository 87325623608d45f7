// The content packages loaded at start-up and the lookup of game content by
// virtual path ("bootstrap", "scenes/intro", "ui/speechbox", ...).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/pak/fmt.hpp"
#include "platform/file.hpp"

namespace engine {

// Opens every package below the folder "plpak" of base and appends it to the
// loaded packages. A package that cannot be opened is logged and skipped.
void loadPaks(const std::filesystem::path& base);

// The loaded packages, in load order.
const std::vector<PakFile>& contentPackages();
// Closes every loaded package (tests and tools; the game keeps them open).
void unloadPaks();

bool resourceExists(std::string_view path);
// The bytes stored under the path in the package of highest priority (the
// earliest loaded among equals). Throws when no package holds the path.
[[nodiscard]] platform::Bytes getResource(std::string_view path);

}  // namespace engine
