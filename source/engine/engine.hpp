// Engine start-up: the logger, the platform libraries (loaded at run time),
// the window with its OpenGL context, the default OpenGL state, the shared
// rendering objects and the content packages.
#pragma once

#include <string>

namespace engine {

// Either every step succeeds, or the program has ended with status -1 after
// a fatal log line.
void initEngine(const std::string& exePath);

struct GlIdentification {
    std::string version;
    std::string vendor;
    std::string renderer;
    std::string shadingLanguageVersion;
};

// The OpenGL identification strings read at start-up, for diagnostics.
const GlIdentification& glIdentification();

// The directory part of the executable path: the text before its last path
// separator, trailing separators ignored; "." when there is none.
std::string executableDirectory(const std::string& exePath);

}  // namespace engine
