// Captures what a piece of test code writes to standard output and standard
// error (log lines, build messages).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace support {

struct Captured {
    std::string out;
    std::string err;
};

template <class Body>
Captured captureOutput(Body&& body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Captured captured;
    captured.err = testing::internal::GetCapturedStderr();
    captured.out = testing::internal::GetCapturedStdout();
    return captured;
}

}  // namespace support
