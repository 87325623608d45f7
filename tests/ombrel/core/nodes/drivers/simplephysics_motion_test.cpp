// The driver's motion: each model's swing, bounce and damping against its
// equations, the frame split into steps, and recovery from values that are
// not finite.
#include "ombrel/core/nodes/drivers/simplephysics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simplephysics_rig.hpp"

namespace {

using omath::vec2;
using ombrel::ParamMapMode;
using ombrel::Pendulum;
using ombrel::PhysicsModel;
using ombrel::SimplePhysics;
using ombrel::SpringPendulum;
using physics_rig::displace;
using physics_rig::nan;
using physics_rig::pendulumOf;
using physics_rig::pi;
using physics_rig::Rig;
using physics_rig::setClockDelta;
using physics_rig::springOf;

TEST(SimplePhysics, InLocalSpaceARestingBobMapsFromItsOwnPosition) {
    // At rest below a driver standing at (10, -20) of its parent, the bob is
    // at (10, 80): that position, not the hanging straight down, is mapped.
    const double bobLength = std::hypot(10.0, 80.0);
    const auto angle = static_cast<float>(std::atan2(-10.0, 80.0) / pi);
    for (const ParamMapMode mode : {ParamMapMode::angleLength, ParamMapMode::xy}) {
        SCOPED_TRACE(ombrel::valueText(mode));
        Rig rig(PhysicsModel::pendulum, mode);
        rig.driver.localTransform.translation = omath::vec3(10, -20, 0);
        rig.driver.localOnly = true;
        rig.puppet.root().markTransformDirty();
        rig.driver.resetPhysics();
        rig.frames(30);
        EXPECT_EQ(rig.driver.anchor(), vec2(10, -20));
        EXPECT_NEAR(rig.driver.output().x(), 10, 1e-4);
        EXPECT_NEAR(rig.driver.output().y(), 80, 1e-3);
        const vec2 expected =
            mode == ParamMapMode::angleLength
                ? vec2(angle, 1)
                : vec2(static_cast<float>(10 / bobLength), static_cast<float>(1 - 80 / bobLength));
        EXPECT_NEAR(rig.output->value.x(), expected.x(), 1e-5);
        EXPECT_NEAR(rig.output->value.y(), expected.y(), 1e-5);
    }
}

TEST(SimplePhysics, ModelsAtRestStayAtRest) {
    for (const PhysicsModel model : {PhysicsModel::pendulum, PhysicsModel::springPendulum}) {
        for (const ParamMapMode mode : {ParamMapMode::xy, ParamMapMode::angleLength}) {
            SCOPED_TRACE(testing::Message() << ombrel::valueText(model) << " " << ombrel::valueText(mode));
            Rig rig(model, mode);
            rig.frames(120);
            EXPECT_EQ(rig.driver.anchor(), vec2(30, -50));
            EXPECT_NEAR(rig.driver.output().x(), 30, 1e-4);
            EXPECT_NEAR(rig.driver.output().y(), 50, 1e-3);
            const vec2 expected = mode == ParamMapMode::xy ? vec2(0, 0) : vec2(0, 1);
            EXPECT_NEAR(rig.output->value.x(), expected.x(), 1e-5);
            EXPECT_NEAR(rig.output->value.y(), expected.y(), 1e-5);
        }
    }
}

// θ(t) of a linear oscillator released at rest from θ0, damped at ζ of critical.
double dampedOscillation(double theta0, double omega0, double zeta, double t) {
    const double root = std::sqrt(1 - zeta * zeta);
    const double omegaD = omega0 * root;
    return theta0 * std::exp(-zeta * omega0 * t) *
           (std::cos(omegaD * t) + zeta / root * std::sin(omegaD * t));
}

TEST(SimplePhysics, APendulumSwingsAtItsNaturalPeriodAndDamps) {
    // Default world: gravity 9.8 m/s² at 1000 px/m on a 100 px rod, so
    // ω0² = g / L = 98 per second squared (a period of about 0.635 s).
    const double omega0 = std::sqrt(98.0);
    for (const float zeta : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "damping " << zeta);
        Rig rig;
        rig.driver.angleDamping = zeta;
        rig.driver.updateAnchor();
        const float theta0 = 0.05f;
        displace(rig.driver, theta0);
        Pendulum& pendulum = pendulumOf(rig.driver);
        double largestError = 0;
        for (int i = 1; i <= 130; ++i) {
            pendulum.tick(0.01f);
            const double expected = dampedOscillation(theta0, omega0, zeta, 0.01 * i);
            largestError = std::max(largestError, std::fabs(pendulum.angle - expected));
            ASSERT_NEAR(omath::vecDistance(pendulum.bob, rig.driver.anchor()), 100.0f, 1e-3);
        }
        EXPECT_LT(largestError, 5e-4);
        EXPECT_EQ(rig.driver.output(), pendulum.bob);
    }
}

TEST(SimplePhysics, MovingTheAnchorLeavesTheBobBehindAndItSwingsBackBelow) {
    Rig rig(PhysicsModel::pendulum, ParamMapMode::angleLength);
    rig.frames(10);
    rig.head.localTransform.translation.x() += 30;
    rig.frames(1, 0.001);
    const Pendulum& pendulum = pendulumOf(rig.driver);
    // The rod now leans back toward where the anchor was.
    EXPECT_NEAR(pendulum.angle, std::atan2(30.0, 100.0), 1e-3);
    EXPECT_LT(pendulum.bob.x(), rig.driver.anchor().x());
    // A bob on the -x side of the node reads as a positive angle.
    EXPECT_NEAR(rig.output->value.x(), std::atan2(30.0, 100.0) / pi, 1e-3);

    float smallestAngle = pendulum.angle;
    for (int i = 0; i < 30; ++i) {
        rig.frames(1);
        smallestAngle = std::min(smallestAngle, pendulum.angle);
    }
    EXPECT_LT(smallestAngle, 0.0f) << "the swing passes below the anchor to the other side";
    rig.frames(300);
    EXPECT_NEAR(pendulum.bob.x(), rig.driver.anchor().x(), 1e-2);
}

TEST(SimplePhysics, ASpringPendulumBouncesAtItsFrequency) {
    // Pulled down by 5 px and released: a linear oscillator at 2 Hz.
    for (const float zeta : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "length damping " << zeta);
        Rig rig(PhysicsModel::springPendulum);
        rig.driver.frequency = 2;
        rig.driver.lengthDamping = zeta;
        rig.driver.setModelType(PhysicsModel::springPendulum);
        SpringPendulum& spring = springOf(rig.driver);
        const vec2 rest = spring.bob;
        spring.bob.y() += 5;
        double largestError = 0;
        for (int i = 1; i <= 100; ++i) {
            spring.tick(0.01f);
            const double expected = dampedOscillation(5, 2 * pi * 2, zeta, 0.01 * i);
            largestError = std::max(largestError, std::fabs(spring.bob.y() - rest.y() - expected));
            ASSERT_NEAR(spring.bob.x(), rest.x(), 1e-4);
        }
        EXPECT_LT(largestError, 1e-2);
    }
}

// Released sideways, so that it swings and stretches at once: the damping
// terms across and along the spring both act. The table holds the bob and
// its velocity after each step, computed apart from the library by
// fixtures/make_spring_steps.py from the same equations and setting.
TEST(SimplePhysics, ASpringPendulumReleasedSidewaysFollowsItsEquationsStepByStep) {
    std::ifstream table(std::string(OMBREL_FIXTURE_DIR) + "/spring_steps.txt");
    ASSERT_TRUE(table) << "spring_steps.txt";
    Rig rig(PhysicsModel::springPendulum);
    rig.driver.frequency = 1.5f;
    rig.driver.angleDamping = 0.3f;
    rig.driver.lengthDamping = 0.2f;
    rig.driver.setModelType(PhysicsModel::springPendulum);
    SpringPendulum& spring = springOf(rig.driver);
    ASSERT_EQ(rig.driver.anchor(), vec2(30, -50));
    spring.bob = rig.driver.anchor() + vec2(60, 80);

    std::string line;
    int steps = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        int step = 0;
        double x = 0, y = 0, vx = 0, vy = 0;
        ASSERT_TRUE(row >> step >> x >> y >> vx >> vy) << line;
        spring.tick(0.01f);
        ++steps;
        ASSERT_EQ(step, steps);
        // Positions to a thousandth of a pixel, velocities to a hundredth of a
        // pixel per second (they reach hundreds).
        ASSERT_NEAR(spring.bob.x(), x, 1e-3) << "step " << step;
        ASSERT_NEAR(spring.bob.y(), y, 1e-3) << "step " << step;
        ASSERT_NEAR(spring.velocity.x(), vx, 1e-2) << "step " << step;
        ASSERT_NEAR(spring.velocity.y(), vy, 1e-2) << "step " << step;
        ASSERT_EQ(rig.driver.output(), spring.bob);
    }
    EXPECT_EQ(steps, 300);
}

TEST(SimplePhysics, SplitsTheFrameIntoStepsOfAtMostAHundredth) {
    struct Case {
        double delta;
        std::vector<float> steps;
    };
    const float sixtieth = static_cast<float>(1.0 / 60);
    const Case cases[] = {
        {0.01, {0.01f}},
        {0.004, {0.004f}},
        {0.02, {0.01f, 0.01f}},
        {1.0 / 60, {0.01f, static_cast<float>(static_cast<double>(sixtieth) - 0.01)}},
        // A clock that went back steps back by its delta, in one step; one
        // that gave no reading simulates nothing.
        {-0.5, {-0.5f}},
        {-0.004, {-0.004f}},
        {0.0, {0.0f}},
        {std::numeric_limits<double>::quiet_NaN(), {0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta);
        Rig rig;
        Rig twin;
        for (Rig* r : {&rig, &twin}) {
            r->driver.updateAnchor();
            displace(r->driver, 0.3f);
            pendulumOf(r->driver).angularVelocity = 1.5f;
        }
        setClockDelta(c.delta);
        rig.driver.updateDriver();
        for (const float step : c.steps) pendulumOf(twin.driver).tick(step);
        EXPECT_EQ(pendulumOf(rig.driver).angle, pendulumOf(twin.driver).angle);
        EXPECT_EQ(pendulumOf(rig.driver).angularVelocity, pendulumOf(twin.driver).angularVelocity);
        EXPECT_EQ(rig.driver.system()->time(), twin.driver.system()->time());
    }
}

TEST(SimplePhysics, TheFirstFrameSimulatesAtMostTenSecondsOfTheClock) {
    // The library clock starts at zero, so its first delta is the whole
    // engine clock: hours after the machine started.
    Rig rig;
    rig.frames(1, 5.0 * 3600);
    EXPECT_NEAR(rig.driver.system()->time(), 10.0f, 1e-3);
    rig.frames(1, 1e300);
    EXPECT_NEAR(rig.driver.system()->time(), 20.0f, 5e-3);
}

TEST(SimplePhysics, RecoversWhenItsAnchorWasNotFinite) {
    for (const PhysicsModel model : {PhysicsModel::pendulum, PhysicsModel::springPendulum}) {
        SCOPED_TRACE(ombrel::valueText(model));
        Rig rig(model);
        rig.frames(5);
        const vec2 good = rig.output->value;
        rig.head.localTransform.translation.x() = nan;
        rig.frames(3);
        // Rebuilt while the anchor is unusable: the bob has no place yet.
        rig.driver.resetPhysics();
        rig.frames(2);
        EXPECT_EQ(rig.output->value, good) << "the parameter keeps its last good value";
        rig.head.localTransform.translation.x() = 30;
        rig.frames(60);
        EXPECT_NEAR(rig.driver.output().x(), 30, 1e-3);
        EXPECT_NEAR(rig.driver.output().y(), 50, 1e-2);
        EXPECT_NEAR(rig.output->value.x(), 0, 1e-4);
        EXPECT_NEAR(rig.output->value.y(), 0, 1e-4);
    }
}

TEST(SimplePhysics, AZeroLengthPushesNothingUnusable) {
    Rig rig(PhysicsModel::pendulum, ParamMapMode::angleLength);
    rig.frames(3);
    const vec2 good = rig.output->value;
    rig.driver.length = 0;
    rig.frames(3);
    EXPECT_EQ(rig.output->value, good);
    EXPECT_EQ(rig.driver.output(), rig.driver.anchor());
    rig.driver.length = 100;
    rig.frames(60);
    EXPECT_NEAR(rig.output->value.y(), 1, 1e-4);
}

}  // namespace
