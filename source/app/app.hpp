// The program entry: builds content packages with --compile, otherwise
// installs the game's hooks, starts the engine and runs the game loop.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

namespace runtime {

// True when the command line asks for the content build: "--compile" right
// after the executable path and at least one directory after it.
bool isContentBuild(std::span<const std::string> args);

// Packs each directory into plpak/NAME.pak (NAME: the directory's last path
// component) and writes "Built PATH in MS ms" per package to `out`. Files of
// one directory that become one resource are all stored, the later record
// winning, with a line per such name to `warnings`. Throws on the first
// failure; packages built before it stay on disk.
void buildContent(std::span<const std::string> directories, std::ostream& out, std::ostream& warnings);

// The virtual path of a file of the content build: its path below the
// directory, components joined by the platform's separator, with the
// extension of the last component removed.
std::string contentVirtualPath(const std::filesystem::path& relativePath);

// The hook that does nothing, for the hooks the game does not use.
void noOp();

// The whole program: returns the process exit status.
[[nodiscard]] int runMain(std::span<const std::string> args);

}  // namespace runtime
