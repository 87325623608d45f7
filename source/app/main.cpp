// The executable: the game, or the content build with --compile.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    platform::prepareConsole();
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    return runtime::runMain(args);
}
