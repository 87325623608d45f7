#include "app/app.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <vector>

#include "engine/audio/music.hpp"
#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "engine/engine.hpp"
#include "engine/game.hpp"
#include "engine/pak/encoder.hpp"
#include "runtime/runtime.hpp"
#include "runtime/scripting/api.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* compileFlag = "--compile";
constexpr const char* packageFolder = "plpak";

// The directory argument's last component, trailing separators ignored.
fs::path lastComponent(const std::string& directory) {
    fs::path path(directory);
    while (!path.empty() && !path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path.filename();
}

[[noreturn]] void failWalk(const fs::path& directory, const std::error_code& error) {
    throw engine::EngineError("Cannot read the directory '" + directory.string() +
                              "': " + error.message());
}

bool isOutputFile(const fs::path& file, const fs::path& output) {
    // The name test first spares two file-status reads for every other file.
    if (file.filename() != output.filename()) return false;
    std::error_code error;
    return fs::equivalent(file, output, error);
}

// Every regular file below the directory, depth first in the order the
// system lists them; folders and symbolic links are never stored.
std::vector<engine::PakEntryBinding> collectFiles(const std::string& directory,
                                                  const fs::path& output) {
    std::vector<engine::PakEntryBinding> bindings;
    std::error_code error;
    fs::recursive_directory_iterator walk(directory, fs::directory_options::none, error);
    if (error) failWalk(directory, error);
    // The folder the walk's next step reads: a folder it enters, or the one
    // it goes on in; a failure is named as that folder.
    fs::path reading = directory;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) failWalk(reading, error);
        const fs::directory_entry& entry = *walk;
        const fs::file_status status = entry.symlink_status(error);
        if (error) failWalk(entry.path(), error);
        reading = fs::is_directory(status) ? entry.path() : entry.path().parent_path();
        if (!fs::is_regular_file(status)) continue;
        // A build of a folder that holds plpak must not pack its own output,
        // nor what an interrupted build of it left there.
        if (isOutputFile(entry.path(), output) || engine::isPendingPackage(entry.path(), output)) continue;
        bindings.push_back({0, contentVirtualPath(entry.path().lexically_relative(directory)),
                            entry.path()});
    }
    if (error) failWalk(reading, error);
    return bindings;
}

}  // namespace

bool isContentBuild(std::span<const std::string> args) {
    return args.size() > 2 && args[1] == compileFlag;
}

std::string contentVirtualPath(const fs::path& relativePath) {
    std::vector<std::string> components;
    for (const fs::path& component : relativePath) {
        std::string text = component.string();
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

void buildContent(std::span<const std::string> directories, std::ostream& out) {
    std::error_code error;
    if (!fs::is_directory(packageFolder, error)) {
        if (!fs::create_directory(packageFolder, error) || error) {
            throw engine::EngineError(std::string("Cannot create the folder '") + packageFolder +
                                      "': " + (error ? error.message() : "it is in the way"));
        }
    }
    for (const std::string& directory : directories) {
        const auto start = std::chrono::steady_clock::now();
        fs::path output = fs::path(packageFolder) / lastComponent(directory);
        output += ".pak";
        const std::vector<engine::PakEntryBinding> bindings = collectFiles(directory, output);
        engine::writePak(bindings, output);
        const std::chrono::duration<float, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%g",
                      static_cast<double>(elapsed.count()));
        out << "Built " << output.string() << " in " << milliseconds << " ms" << std::endl;
    }
}

void noOp() {}

int runMain(std::span<const std::string> args) {
    if (isContentBuild(args)) {
        try {
            buildContent(args.subspan(2), std::cout);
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
