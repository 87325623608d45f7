// The executable: the game, or the content build with --compile.
#include <string>
#include <vector>

#include "app/app.hpp"

// Ask hybrid-graphics drivers for the discrete GPU.
#ifdef _WIN32
#define RUNTIME_EXPORT __declspec(dllexport)
#else
#define RUNTIME_EXPORT __attribute__((visibility("default")))
#endif
extern "C" {
RUNTIME_EXPORT unsigned long NvOptimusEnablement = 1;
RUNTIME_EXPORT int AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return runtime::runMain(args);
}
