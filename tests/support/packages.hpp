// Test packages made from contents written in the test: each file's bytes
// go to a source file of their own, then the package writer packs them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pak/encoder.hpp"
#include "support/scratch.hpp"

namespace support {

struct StoredFile {
    std::string virtualPath;
    std::string content;
    std::uint8_t priority = 0;
};

// The sources folder may be shared by several packages: each is complete
// once this returns.
inline void writePackage(const std::filesystem::path& output, const std::vector<StoredFile>& files,
                         const std::filesystem::path& sources) {
    std::vector<engine::PakEntryBinding> bindings;
    for (const StoredFile& file : files) {
        const std::filesystem::path source = sources / (std::to_string(bindings.size()) + ".src");
        writeText(source, file.content);
        bindings.push_back({file.priority, file.virtualPath, source});
    }
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
    engine::writePak(bindings, output);
}

}  // namespace support
