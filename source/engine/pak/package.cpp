// The package registry: finds the packages below a base directory, keeps
// them open, and serves resource bytes by virtual path with the priority
// rule. Depends on engine.pak.fmt and the engine's logger.
#include "engine/pak/package.hpp"

#include <deque>
#include <string>
#include <system_error>

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "platform/file.hpp"
#include "platform/format.hpp"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* packageFolder = "plpak";
constexpr std::string_view packageSuffix = ".pak";

// The order is part of the lookup rule: getResource settles equal priorities by position here.
// Each element also owns the open file its entries are read from.
std::vector<PakFile> loadedPackages;

// The comparison is case-sensitive: "ui.pak" is taken, "ui.PAK" is passed over.
bool isPackageName(const fs::path& name) { return platform::utf8Text(name).ends_with(packageSuffix); }

void warnUnlisted(const fs::path& folder, const std::error_code& error) {
    logger().warning("Engine", "Failed to list content packages in '%s', reason: %s",
                     platform::utf8Text(folder), error.message());
}

void loadPackage(const fs::path& path) {
    try {
        // The package is appended after openPak has returned, so one that throws leaves the
        // registry as it was and the scan goes on with the next file.
        loadedPackages.push_back(openPak(path));
    } catch (const std::exception& error) {
        logger().warning("Engine", "Failed to load content package '%s', reason: %s",
                         platform::utf8Text(path), error.what());
    }
}

// Lists one folder: its packages are loaded in listing order and its
// subfolders (never symbolic links) are queued behind those already waiting.
void scanFolder(const fs::path& folder, std::deque<fs::path>& pending) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    // A failed step sets the error and ends the loop. Packages loaded from this folder before that
    // stay loaded.
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::error_code statusError;
        const platform::EntryKind kind = platform::entryKind(*listing, statusError);
        // Only this entry is skipped; the rest of the folder is still listed.
        if (statusError) {
            warnUnlisted(listing->path(), statusError);
        } else if (kind == platform::EntryKind::directory) {
            pending.push_back(listing->path());
        } else if (kind == platform::EntryKind::file && isPackageName(listing->path().filename())) {
            loadPackage(listing->path());
        }
    }
    if (error) warnUnlisted(folder, error);
}

}  // namespace

void loadPaks(const fs::path& base) {
    logger().info("PAK", "Scanning %s...", platform::utf8Text(base));
    const fs::path root = base / packageFolder;
    std::error_code error;
    // The result is false both for a missing folder and for a failed query. Only the failure sets
    // the error, so a base without the folder is passed over without a warning.
    if (!fs::exists(root, error)) {
        if (error) warnUnlisted(root, error);
        return;
    }
    std::deque<fs::path> pending{root};
    // Works through the folders breadth first, so every package directly in the root is loaded
    // before those in subfolders. With equal priorities, plpak/a.pak therefore wins over
    // plpak/sub/b.pak.
    while (!pending.empty()) {
        // The path is moved out before pop_front destroys the element it came from.
        const fs::path folder = std::move(pending.front());
        pending.pop_front();
        scanFolder(folder, pending);
    }
}

// This is the live list and not a copy: loading more packages may move its elements, and unloading
// removes them, so don't keep references to them across either call.
const std::vector<PakFile>& contentPackages() { return loadedPackages; }

void unloadPaks() { loadedPackages.clear(); }

bool resourceExists(std::string_view path) {
    // The map is keyed by std::string with the default hash, which cannot look up a string_view
    // directly.
    const std::string key(path);
    for (const PakFile& package : loadedPackages) {
        if (package.entries.contains(key)) return true;
    }
    return false;
}

platform::Bytes getResource(std::string_view path) {
    const std::string key(path);
    PakFile* chosen = nullptr;
    const PakEntry* record = nullptr;
    // Below the lowest stored priority, 0, so that a record of priority 0 can still be chosen. For
    // packages with priorities 0, 5 and 5 the second one is picked.
    int best = -1;
    for (PakFile& package : loadedPackages) {
        const auto found = package.entries.find(key);
        // Strictly greater: among equal priorities the earliest package wins.
        if (found != package.entries.end() && found->second.priority > best) {
            best = found->second.priority;
            chosen = &package;
            record = &found->second;
        }
    }
    if (chosen == nullptr) {
        throw EngineError(platform::format("No resource found at path '%s'", path));
    }
    // All entries of a package share one file and its read position, so each read has to seek
    // first. The offset counts from the start of the file, not from the start of the data.
    chosen->file.seek(record->offset);
    platform::Bytes data(record->size);
    if (chosen->file.read(data) != data.size()) {
        throw EngineError(platform::format(
            "The data of '%s' in '%s' ends early: the package was cut short after it was loaded", path,
            platform::utf8Text(chosen->file.path())));
    }
    return data;
}

}  // namespace engine
