#include "app/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <system_error>
#include <vector>

#include "engine/audio/music.hpp"
#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "engine/engine.hpp"
#include "engine/game.hpp"
#include "engine/pak/encoder.hpp"
#include "platform/file.hpp"
#include "runtime/runtime.hpp"
#include "runtime/scripting/api.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* compileFlag = "--compile";
constexpr const char* packageFolder = "plpak";

// The directory argument's last component, trailing separators ignored.
fs::path lastComponent(const fs::path& directory) {
    fs::path path = directory;
    while (!path.empty() && !path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path.filename();
}

[[noreturn]] void failWalk(const fs::path& directory, const std::error_code& error) {
    throw engine::EngineError("Cannot read the directory '" + platform::utf8Text(directory) +
                              "': " + error.message());
}

bool isOutputFile(const fs::path& file, const fs::path& output) {
    // The name test first spares two file-status reads for every other file.
    if (file.filename() != output.filename()) return false;
    std::error_code error;
    // On a first build the output does not exist yet; this overload then answers false instead of
    // throwing.
    return fs::equivalent(file, output, error);
}

struct Listed {
    std::string name;  // UTF-8
    fs::path path;
    platform::EntryKind kind;
};

// One folder's entries in the byte order of their UTF-8 names: the same on
// every system, whatever order the system lists them in.
std::vector<Listed> sortedEntries(const fs::path& folder) {
    std::vector<Listed> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::error_code kindError;
        const platform::EntryKind kind = platform::entryKind(*listing, kindError);
        if (kindError) failWalk(listing->path(), kindError);
        entries.push_back({platform::utf8Text(listing->path().filename()), listing->path(), kind});
    }
    if (error) failWalk(folder, error);
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return entries;
}

// Every regular file below the folder, depth first, each folder's entries in
// name order; folders and links are never stored, nor followed.
void collectFiles(const fs::path& folder, const fs::path& directory, const fs::path& output,
                  std::vector<engine::PakEntryBinding>& bindings) {
    for (const Listed& entry : sortedEntries(folder)) {
        if (entry.kind == platform::EntryKind::directory) {
            collectFiles(entry.path, directory, output, bindings);
        } else if (entry.kind == platform::EntryKind::file &&
                   // A build of a folder that holds plpak must not pack its own
                   // output, nor what an interrupted build of it left there.
                   !isOutputFile(entry.path, output) && !engine::isPendingPackage(entry.path, output)) {
            bindings.push_back({0, contentVirtualPath(entry.path.lexically_relative(directory)), entry.path});
        }
    }
}

// Files whose paths differ only in their extensions (an editor's backup
// beside a script, one picture in two formats) become one resource. The
// package keeps every record and the later one wins, which is easy to miss:
// each such name is reported with its files.
void warnSharedNames(std::span<const engine::PakEntryBinding> bindings, std::ostream& warnings) {
    std::map<std::string, std::vector<const fs::path*>> filesByName;
    for (const engine::PakEntryBinding& binding : bindings) {
        filesByName[engine::storedVirtualPath(binding.virtualPath)].push_back(&binding.sourceFile);
    }
    for (const auto& [name, files] : filesByName) {
        if (files.size() < 2) continue;
        warnings << "Warning: ";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i > 0) warnings << (i + 1 == files.size() ? " and " : ", ");
            warnings << '\'' << platform::utf8Text(*files[i]) << '\'';
        }
        warnings << (files.size() == 2 ? " both" : " all") << " become the resource '" << name << "'; the "
                 << (files.size() == 2 ? "later" : "last") << ", '" << platform::utf8Text(*files.back())
                 << "', wins" << std::endl;
    }
}

}  // namespace

bool isContentBuild(std::span<const std::string> args) { return args.size() > 2 && args[1] == compileFlag; }

std::string contentVirtualPath(const fs::path& relativePath) {
    std::vector<std::string> components;
    for (const fs::path& component : relativePath) {
        std::string text = platform::utf8Text(component);
        if (text.empty() || component == component.root_directory()) continue;
        components.push_back(std::move(text));
    }
    if (components.empty()) return {};
    std::string& last = components.back();
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot != 0) last.erase(dot);

    std::string virtualPath;
    for (const std::string& component : components) {
        if (!virtualPath.empty()) virtualPath += static_cast<char>(fs::path::preferred_separator);
        virtualPath += component;
    }
    return virtualPath;
}

void buildContent(std::span<const std::string> directories, std::ostream& out, std::ostream& warnings) {
    std::error_code error;
    if (!fs::is_directory(packageFolder, error)) {
        if (!fs::create_directory(packageFolder, error) || error) {
            throw engine::EngineError(std::string("Cannot create the folder '") + packageFolder +
                                      "': " + (error ? error.message() : "it is in the way"));
        }
    }
    for (const std::string& argument : directories) {
        const auto start = std::chrono::steady_clock::now();
        const fs::path directory = platform::pathFromUtf8(argument);
        fs::path output = fs::path(packageFolder) / lastComponent(directory);
        output += ".pak";
        std::vector<engine::PakEntryBinding> bindings;
        collectFiles(directory, directory, output, bindings);
        warnSharedNames(bindings, warnings);
        engine::writePak(bindings, output);
        const std::chrono::duration<float, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%g", static_cast<double>(elapsed.count()));
        out << "Built " << platform::utf8Text(output) << " in " << milliseconds << " ms" << std::endl;
    }
}

void noOp() {}

int runMain(std::span<const std::string> args) {
    if (isContentBuild(args)) {
        try {
            buildContent(args.subspan(2), std::cout, std::cerr);
        } catch (const std::exception& error) {
            std::cout.flush();
            std::cerr << error.what() << std::endl;
            return 1;
        }
        return 0;
    }
    engine::setGameHooks({
        .gameInit = startRuntime,
        .gameUpdate = updateRuntime,
        .gameCleanup = noOp,
        .gameFixedUpdate = {},
        .gamePostUpdate = noOp,
        .gamePostDraw = noOp,
    });
    engine::initEngine(args.empty() ? std::string() : args[0]);
    engine::startGame(args.empty() ? args : args.subspan(1), omath::vec2i(960, 540));
    engine::stopAllMusic();
    // Left to static destruction, the scripts' sounds and music would be
    // released in no known order against OpenAL's own teardown.
    scripting::api::releaseAudio();
    engine::destroyMainWindow();
    engine::destroyLogger();
    return 0;
}

}  // namespace runtime
