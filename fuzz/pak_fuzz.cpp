// Fuzz target: a content package found below plpak/ as the game finds it at
// start-up, its index listed and every resource it lists read back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "engine/pak/package.hpp"
#include "fuzz/harness.hpp"
#include "platform/file.hpp"

namespace {

namespace fs = std::filesystem;

// A game folder of this process's own, removed again at exit.
class GameFolder {
  public:
    GameFolder() {
        const fs::path temporary = fs::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            base_ = temporary / ("om-fuzz-pak-" + std::to_string(attempt));
            std::error_code error;
            if (fs::create_directory(base_, error)) break;
            if (error || attempt > 10000) fuzz::fail("set-up", "no temporary folder: " + error.message());
        }
        fs::create_directory(base_ / "plpak");
    }
    ~GameFolder() {
        std::error_code error;
        fs::remove_all(base_, error);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const fs::path& base() const { return base_; }

  private:
    fs::path base_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const GameFolder folder;
    platform::writeFile(folder.base() / "plpak" / "content.pak", std::span(data, size));
    engine::loadPaks(folder.base());
    fuzz::readRefusingDamage([] {
        for (const engine::PakFile& package : engine::contentPackages()) {
            for (const auto& [path, entry] : package.entries) {
                fuzz::require(engine::resourceExists(path), "a listed path exists");
                // The only package: the resource is the listed record's data.
                const platform::Bytes bytes = engine::getResource(path);
                fuzz::require(bytes.size() == entry.size, "a resource has its record's size");
            }
        }
    });
    engine::unloadPaks();
    return 0;
}
