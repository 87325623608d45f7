// Death tests on both systems: the status of a process that called exit(-1),
// and a matcher for its messages (GoogleTest's regular expressions on
// Windows know no groups, alternatives or bracket expressions).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// POSIX systems report the low byte of the status, Windows the whole code.
inline testing::ExitedWithCode exitedWithMinusOne() {
#ifdef _WIN32
    return testing::ExitedWithCode(-1);
#else
    return testing::ExitedWithCode(255);
#endif
}

// Some line of the output starts with the first piece and holds the others
// after it, in order.
inline testing::Matcher<const std::string&> hasLineWith(std::vector<std::string> wanted) {
    return testing::Truly([wanted](const std::string& output) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::size_t at = 0;
            bool found = true;
            for (std::size_t i = 0; found && i < wanted.size(); ++i) {
                const std::size_t next = line.find(wanted[i], at);
                found = next != std::string::npos && (i > 0 || next == 0);
                at = next + wanted[i].size();
            }
            if (found) return true;
        }
        return false;
    });
}

}  // namespace testing_support
