/*
 * Checks that ombrel::warn passes its message unchanged to an installed sink and otherwise prints
 * it to standard error with a prefix.
 */
#include "ombrel/warning.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Warning, GoesToTheInstalledSinkElseToStandardError) {
    std::vector<std::string> seen;
    ombrel::setWarningSink([&seen](const std::string& message) { seen.push_back(message); });
    ombrel::warn("first");
    // The sink refers to a local vector, so it must be removed before the test returns; a null
    // sink brings standard error back.
    ombrel::setWarningSink(nullptr);
    testing::internal::CaptureStderr();
    ombrel::warn("second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Ombrel] warning: second\n");
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

}  // namespace
