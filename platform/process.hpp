// The process as the system starts it: the command line as UTF-8 text, the
// console, and what ends the program from outside. The executable also
// exports the two symbols that ask hybrid-graphics drivers for the discrete
// GPU (NvOptimusEnablement, AmdPowerXpressRequestHighPerformance).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments, the executable path first, as UTF-8 (Windows hands main()
// them in the ANSI code page; the wide command line holds every character).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Prepares the console before the first line is written: on Windows it shows
// UTF-8 text, and Ctrl+C, Ctrl+Break or closing the console window end the
// program at once, with nothing run on the way out, as SIGINT does on Linux.
void prepareConsole();

}  // namespace platform
