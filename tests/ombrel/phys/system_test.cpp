/*
 * Drives ombrel::PhysicsSystem through a small subclass whose derivatives come from a lambda. A
 * tick calls evaluate() four times, collects what setDerivative() reports at each stage, and
 * advances the registered variables and the time by one fourth-order Runge-Kutta step. The tests
 * compare the results with exact solutions and check how refused, unset and infinite derivatives
 * are handled.
 */
#include "ombrel/phys/system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ombrel/error.hpp"

namespace {

using ombrel::PhysicsSystem;

// Three state variables whose derivatives a test supplies.
class Scripted : public PhysicsSystem {
  public:
    using Derivatives = std::function<void(Scripted&, float time)>;

    // Registration order sets the state index: a is 0, b.x is 1 and b.y is 2. Tests that address a
    // variable by number depend on it.
    explicit Scripted(Derivatives derivatives) : derivatives_(std::move(derivatives)) {
        addVariable(a);
        addVariable(b);
    }

    void evaluate(float time) override {
        // Counted before the callback runs, so the callback sees 1 to 4 during the first tick.
        // Tests use this to act in one chosen stage.
        ++evaluations;
        derivatives_(*this, time);
    }
    void resetBob() override {}
    void drawDebug(const omath::mat4&) override {}

    float a = 0;
    omath::vec2 b{0, 0};
    int evaluations = 0;

  private:
    Derivatives derivatives_;
};

TEST(PhysicsSystem, RegistersFloatsAndVectorsInOrder) {
    Scripted system([](Scripted&, float) {});
    EXPECT_EQ(system.variableCount(), 3u);
    system.a = 1;
    system.b = omath::vec2(2, 3);
    EXPECT_EQ(system.getState(), (std::vector<float>{1, 2, 3}));
    system.setState(std::vector<float>{4, 5, 6});
    EXPECT_EQ(system.a, 4);
    EXPECT_EQ(system.b, omath::vec2(5, 6));
    // Two values for three variables: a state of the wrong size is refused.
    EXPECT_THROW(system.setState(std::vector<float>{1, 2}), ombrel::Error);
}

TEST(PhysicsSystem, DerivativesOfUnregisteredValuesAreRefused) {
    float stranger = 0;
    Scripted system([&stranger](Scripted& s, float) { s.setDerivative(stranger, 1); });
    EXPECT_THROW(system.tick(0.1f), ombrel::Error);
    // Valid indices are 0 to 2, so 3 is the first one past the end. The explicit std::size_t
    // selects the overload that takes an index.
    Scripted outOfRange([](Scripted& s, float) { s.setDerivative(std::size_t{3}, 1); });
    EXPECT_THROW(outOfRange.tick(0.1f), ombrel::Error);
}

TEST(PhysicsSystem, ConstantDerivativesAdvanceLinearlyAndTimeFollowsTheSteps) {
    struct Case {
        float c;
        float h;
        int ticks;
    };
    // The second case runs to time 2: a reaches -7 and b goes from (1, 1) to (-6, 8). With a step
    // of 0 nothing moves, but the four evaluations per tick still take place.
    for (const Case& test : {Case{2, 0.01f, 100}, Case{-3.5f, 0.25f, 8}, Case{7, 0, 5}}) {
        SCOPED_TRACE(testing::Message() << "c=" << test.c << " h=" << test.h);
        Scripted system([c = test.c](Scripted& s, float) {
            s.setDerivative(s.a, c);
            s.setDerivative(s.b, omath::vec2(c, -c));
        });
        system.b = omath::vec2(1, 1);
        for (int i = 0; i < test.ticks; ++i) system.tick(test.h);
        const float elapsed = test.h * static_cast<float>(test.ticks);
        EXPECT_NEAR(system.a, test.c * elapsed, 1e-4);
        EXPECT_NEAR(system.b.x(), 1 + test.c * elapsed, 1e-4);
        EXPECT_NEAR(system.b.y(), 1 - test.c * elapsed, 1e-4);
        EXPECT_NEAR(system.time(), elapsed, 1e-5);
        EXPECT_EQ(system.evaluations, 4 * test.ticks);
    }
}

TEST(PhysicsSystem, StagesAreEvaluatedAtTheStartMidpointAndEndOfTheStep) {
    // a' = 3t² integrates to t³: the stage times and weights give Simpson's
    // rule, exact for this integrand.
    Scripted system([](Scripted& s, float t) { s.setDerivative(s.a, 3 * t * t); });
    for (int i = 1; i <= 10; ++i) {
        // In the first step the stages see 0, 0.0075, 0.0075 and 0.03. Weighted 1, 2, 2, 1 they
        // add up to 0.06, and times 0.1 / 6 that is 0.001, the cube of 0.1.
        system.tick(0.1f);
        const double t = 0.1 * i;
        EXPECT_NEAR(system.a, t * t * t, 2e-6) << "after " << i << " ticks";
    }
}

// x' = v, v' = -ω²x from x = 1, v = 0, against cos(ωt).
double oscillatorError(float h, int ticks, double omega) {
    Scripted system([omega](Scripted& s, float) {
        s.setDerivative(s.a, s.b.x());
        s.setDerivative(s.b, omath::vec2(-static_cast<float>(omega * omega) * s.a, 0));
    });
    system.a = 1;
    for (int i = 0; i < ticks; ++i) system.tick(h);
    return std::fabs(system.a - std::cos(omega * static_cast<double>(h) * ticks));
}

TEST(PhysicsSystem, StepsWithFourthOrderAccuracy) {
    // Both runs end at time 10 (50 x 0.2 and 100 x 0.1), so their errors are measured at the same
    // point and can be divided.
    const double coarse = oscillatorError(0.2f, 50, 2.0);
    const double fine = oscillatorError(0.1f, 100, 2.0);
    EXPECT_LT(coarse, 1e-2);
    // Halving the step divides a fourth-order method's error by 16 (a
    // second-order one's by 4).
    EXPECT_GT(coarse / fine, 12.0);
    EXPECT_LT(coarse / fine, 20.0);
}

TEST(PhysicsSystem, ADerivativeLeftUnsetCountsAsZeroForThatStage) {
    // Only the first stage sets a derivative: the step is h × (k1 + 0 + 0 + 0) / 6.
    Scripted system([](Scripted& s, float) {
        if (s.evaluations % 4 == 1) s.setDerivative(s.a, 6);
    });
    // The single derivative gives 0.5 x 6 / 6 = 0.5. If it carried over to the later stages, the
    // step would come to 3.
    system.tick(0.5f);
    EXPECT_FLOAT_EQ(system.a, 0.5f);
}

TEST(PhysicsSystem, AStepWithANonFiniteResultIsUndoneWhole) {
    const float inf = std::numeric_limits<float>::infinity();
    // Which variable turns infinite, at the last stage only.
    for (std::size_t bad : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(testing::Message() << "variable " << bad);
        Scripted system([bad, inf](Scripted& s, float) {
            s.setDerivative(s.a, 1);
            s.setDerivative(s.b, omath::vec2(2, 3));
            // Comes after the finite derivatives and replaces one of them for this stage. The
            // count equals 4 just once, so the second tick is finite throughout.
            if (s.evaluations == 4) s.setDerivative(bad, inf);
        });
        system.a = 0.25f;
        system.b = omath::vec2(-1, 4);
        system.tick(0.5f);
        EXPECT_EQ(system.getState(), (std::vector<float>{0.25f, -1, 4}));
        // Time moves on although the state was put back.
        EXPECT_EQ(system.time(), 0.5f);
        // The next step goes ahead from the kept state.
        system.tick(0.5f);
        EXPECT_FLOAT_EQ(system.a, 0.75f);
        EXPECT_FLOAT_EQ(system.b.y(), 5.5f);
    }
}

}  // namespace
