/*
 * Drives the clock from a source the test controls: the first update counts from zero, later ones
 * measure the step, and a null source makes updating throw.
 */
#include "ombrel/clock.hpp"

#include <gtest/gtest.h>

#include "ombrel/error.hpp"

namespace {

TEST(PuppetClock, FirstDeltaIsTheWholeSourceTime) {
    double now = 12.5;
    ombrel::setTimeSource([&now] { return now; });
    ombrel::updateClock();
    EXPECT_EQ(ombrel::deltaTime(), 12.5);
    now = 12.75;
    ombrel::updateClock();
    EXPECT_EQ(ombrel::deltaTime(), 0.25);
    EXPECT_EQ(ombrel::currentTime(), 12.75);
    ombrel::setTimeSource(nullptr);
    EXPECT_THROW(ombrel::updateClock(), ombrel::Error);
}

}  // namespace
