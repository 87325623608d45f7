// The entry of every test program: GoogleTest's run, then the check that
// the program used nothing its source does not declare (support/needs.hpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/needs.hpp"

int main(int argc, char** argv) {
    // Written before anything else: under Wine a run that wrote nothing
    // never started (tools/windows/wine-run).
    std::printf("Running main() from %s\n", __FILE__);
    std::fflush(stdout);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const std::string program = std::filesystem::path(argv[0]).stem().string();
    const bool declared =
        testing_support::usedOnlyDeclaredNeeds(testing_support::declaredNeeds, program, std::cerr);
    return declared ? status : 1;
}
