/*
 * Checks the particle system from spawning through fixed-step updates to the drawn pixels. Spawned
 * particles are shaped by one callback, and each update moves them, runs the other callback, drops
 * the ended ones and leaves the live ones in a vertex buffer. The tests compare three views of
 * that state: the particle list, the vertices held in memory and those read back from the buffer.
 * Drawing tests read the window instead. The shared drawing objects must exist before a system is
 * constructed, so the fixture creates them right after the window.
 */
#include "engine/render/particlesystem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "engine/core/window.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::Particle;
using engine::ParticleSystem;
using engine::ParticleVertex;
using omath::vec2;
using omath::vec4;
using testing_support::colorNear;
using testing_support::Pixels;
using testing_support::texelTexture;
using namespace testing_support::colors;

// A 64 × 64 window whose pixels are the 2D drawing units, with the particle
// drawing objects start-up makes. Each system's callbacks call `shape` and
// `step`, which a test sets before spawning or updating.
class ParticleSystemTest : public testing::Test {
  protected:
    static constexpr int size = 64;

    void SetUp() override {
        testing_support::openMainWindow(size, size);
        engine::setRenderTarget({0, 0, size, size}, size, size);
        engine::createParticleDrawing();
        testing_support::clearTo(0, 0, 0, 1);
    }
    void TearDown() override {
        // Read while the context still exists, so an OpenGL error left behind by any test fails
        // that test.
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        engine::destroyParticleDrawing();
        engine::destroyMainWindow();
    }

    // The callbacks look up the members at each call, so assigning a new `shape` or `step` also
    // changes a system that already exists. They hold `this`, so a system must not outlive the
    // fixture; here each is a local of its test.
    std::unique_ptr<ParticleSystem> makeSystem(engine::Texture texture) {
        return std::make_unique<ParticleSystem>(
            std::move(texture), [this](Particle& p) { shape(p); }, [this](Particle& p) { step(p); });
    }
    std::unique_ptr<ParticleSystem> makeSystem() { return makeSystem(texelTexture(1, 1, {white})); }

    // Reads back as many vertices as the system counts. A buffer too small for them raises an
    // OpenGL error, which TearDown reports.
    static std::vector<ParticleVertex> uploaded(const ParticleSystem& system) {
        std::vector<ParticleVertex> vertices(system.count());
        const platform::GlApi& gl = platform::gl();
        gl.glBindBuffer(GL_ARRAY_BUFFER, system.vertexBuffer());
        gl.glGetBufferSubData(GL_ARRAY_BUFFER, 0,
                              static_cast<GLsizeiptr>(vertices.size() * sizeof(ParticleVertex)),
                              vertices.data());
        return vertices;
    }

    static Pixels screen() { return Pixels(size, size); }

    // The default particle stands still and is opaque white. Its scale is not touched, so it keeps
    // the value the system gave it.
    std::function<void(Particle&)> shape = [](Particle& p) {
        p.velocity = vec2(0, 0);
        p.color = vec4(1, 1, 1, 1);
    };
    std::function<void(Particle&)> step = [](Particle&) {};
};

TEST_F(ParticleSystemTest, EachUpdateTakesOneFixedStepOfLife) {
    struct Case {
        float lifetime;
        int updatesSurvived;
    };
    // 1 - 62 × 0.016 = 0.008 is still alive; 0.05 lasts 0.034, 0.018, 0.002.
    for (const Case c : {Case{1.0f, 62}, Case{0.05f, 3}}) {
        SCOPED_TRACE(c.lifetime);
        auto system = makeSystem();
        system->setLifetime(c.lifetime);
        system->spawn(vec2(10, 20), 5);
        ASSERT_EQ(system->count(), 5u);
        for (const Particle& p : system->particles()) EXPECT_FLOAT_EQ(p.life, c.lifetime);
        for (int i = 0; i < c.updatesSurvived; ++i) system->update();
        ASSERT_EQ(system->count(), 5u);
        // Worked out in double precision, while the system subtracts in float up to 62 times; the
        // tolerance below covers the rounding that adds up.
        const double left = c.lifetime - 0.016 * c.updatesSurvived;
        for (const Particle& p : system->particles()) EXPECT_NEAR(p.life, left, 1e-5);
        // The next step takes life below zero, 0.008 to -0.008 and 0.002 to -0.014, and all five
        // particles go in that same update.
        system->update();
        EXPECT_EQ(system->count(), 0u);
        EXPECT_TRUE(system->particles().empty());
    }
}

TEST_F(ParticleSystemTest, ALifetimeOfZeroOrLessSpawnsNothingAlive) {
    for (const float lifetime : {0.0f, -1.0f}) {
        auto system = makeSystem();
        // Life starts at the lifetime, so a value of zero or less means the particles are over
        // before any update runs.
        system->setLifetime(lifetime);
        system->spawn(vec2(0, 0), 3);
        EXPECT_EQ(system->count(), 0u) << lifetime;
    }
}

TEST_F(ParticleSystemTest, ParticlesMoveByTheirVelocityBeforeTheUpdateCallback) {
    shape = [](Particle& p) {
        p.velocity = vec2(2, -1);
        p.color = vec4(1, 0.5f, 0.25f, 1);
        p.scale = 3;
    };
    // Gravity: the velocity grows after each move.
    step = [](Particle& p) { p.velocity.y() += 0.5f; };
    auto system = makeSystem();
    system->spawn(vec2(10, 40), 2);
    constexpr int steps = 4;
    for (int i = 0; i < steps; ++i) system->update();

    // y moves by -1, -0.5, 0, 0.5.
    const vec2 expected(10 + 2 * steps, 40 - 1.0f);
    ASSERT_EQ(system->count(), 2u);
    const std::vector<ParticleVertex> gpu = uploaded(*system);
    for (std::size_t i = 0; i < 2; ++i) {
        const Particle& p = system->particles()[i];
        EXPECT_FLOAT_EQ(p.position.x(), expected.x());
        EXPECT_FLOAT_EQ(p.position.y(), expected.y());
        EXPECT_FLOAT_EQ(p.velocity.y(), 1.0f);
        // The copy in memory and the one in the buffer must both match the particle, so a missing
        // upload after an update shows here.
        for (const ParticleVertex& v : {system->vertices()[i], gpu[i]}) {
            EXPECT_FLOAT_EQ(v.position.x(), expected.x());
            EXPECT_FLOAT_EQ(v.position.y(), expected.y());
            EXPECT_FLOAT_EQ(v.color.y(), 0.5f);
            EXPECT_FLOAT_EQ(v.color.z(), 0.25f);
            EXPECT_FLOAT_EQ(v.scale, 3.0f);
        }
    }
}

TEST_F(ParticleSystemTest, SpawningStopsAtTheCapacity) {
    auto system = makeSystem();
    system->spawn(vec2(0, 0), 9990);
    ASSERT_EQ(system->count(), 9990u);
    // Asks for more than fits: 10 of the 20 are taken and the rest are dropped without an error.
    system->spawn(vec2(5, 5), 20);
    EXPECT_EQ(system->count(), ParticleSystem::capacity);
    int atNewPlace = 0;
    for (const Particle& p : system->particles()) atNewPlace += p.position.x() == 5 ? 1 : 0;
    EXPECT_EQ(atNewPlace, 10);
    // A full system ignores the request and keeps the particles it has.
    system->spawn(vec2(5, 5), 1);
    EXPECT_EQ(system->count(), ParticleSystem::capacity);
    // The length follows from the count; what matters is that the buffer can be read at full
    // capacity without an OpenGL error.
    EXPECT_EQ(uploaded(*system).size(), ParticleSystem::capacity);
}

TEST_F(ParticleSystemTest, NewerParticlesComeFirstAndEveryUploadHoldsTheLiveOnes) {
    auto system = makeSystem();
    system->spawn(vec2(1, 0), 2);
    // Ages the first two by 10 × 0.016 = 0.16, so that they can be told from the later three by
    // life as well as by place. They must outlive this for the count of 5 to hold.
    for (int i = 0; i < 10; ++i) system->update();
    system->spawn(vec2(2, 0), 3);
    ASSERT_EQ(system->count(), 5u);
    const std::vector<float> xs{2, 2, 2, 1, 1};
    const std::vector<ParticleVertex> gpu = uploaded(*system);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_EQ(system->particles()[i].position.x(), xs[i]) << i;
        EXPECT_EQ(gpu[i].position.x(), xs[i]) << i;
    }
    // Index 2 is the last of the new particles and index 3 the first of the old ones.
    EXPECT_GT(system->particles()[2].life, system->particles()[3].life);
}

// The update callback may end a particle in any way; the survivors stay
// counted and drawn, whatever order the dead ones had.
TEST_F(ParticleSystemTest, AParticleTheCallbackEndsDropsOutAndTheRestStay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Besides plain ends this takes in values that are awkward to compare: every comparison with
    // NaN is false, and positive infinity would never count down to zero. All of them must count
    // as ended.
    for (const float endLife : {0.0f, -2.0f, nan, infinity, -infinity}) {
        SCOPED_TRACE(endLife);
        int spawned = 0;
        // Numbers the particles 0 to 5 through x, which overrides the spawn position and serves as
        // their identity. It refers to this round's counter, so it is set anew before each spawn.
        shape = [&spawned](Particle& p) {
            p.velocity = vec2(0, 0);
            p.color = vec4(1, 1, 1, 1);
            p.position.x() = static_cast<float>(spawned++);
        };
        auto system = makeSystem();
        system->spawn(vec2(0, 0), 6);
        step = [endLife](Particle& p) {
            // Ends particles 1, 3 and 5, so dead and live ones alternate and the survivors 0, 2
            // and 4 have to close up in order.
            if (static_cast<int>(p.position.x()) % 2 == 1) p.life = endLife;
        };
        system->update();
        ASSERT_EQ(system->count(), 3u);
        const std::vector<ParticleVertex> gpu = uploaded(*system);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(system->particles()[i].position.x(), static_cast<float>(2 * i));
            EXPECT_EQ(gpu[i].position.x(), static_cast<float>(2 * i));
        }
        step = [](Particle&) {};
        // Another update must find nothing more to remove, which shows that the count and the
        // stored particles still agree.
        system->update();
        EXPECT_EQ(system->count(), 3u);
    }
}

TEST_F(ParticleSystemTest, ClearEndsEveryParticleAndTheSystemSpawnsAgain) {
    auto system = makeSystem();
    system->spawn(vec2(0, 0), 4);
    system->clear();
    EXPECT_EQ(system->count(), 0u);
    // An update with no particles left must be harmless and bring none back.
    system->update();
    EXPECT_EQ(system->count(), 0u);
    system->spawn(vec2(3, 3), 2);
    EXPECT_EQ(system->count(), 2u);
}

TEST_F(ParticleSystemTest, BothCallbacksAndTheDrawingObjectsAreRequired) {
    // An empty std::function, as opposed to a callback that does nothing.
    const auto noCallback = ParticleSystem::Callback{};
    const auto some = [](Particle&) {};
    EXPECT_THROW(ParticleSystem(texelTexture(1, 1, {white}), noCallback, some), engine::EngineError);
    EXPECT_THROW(ParticleSystem(texelTexture(1, 1, {white}), some, noCallback), engine::EngineError);
    engine::destroyParticleDrawing();
    EXPECT_THROW(ParticleSystem(texelTexture(1, 1, {white}), some, some), engine::EngineError);
    // Made again because TearDown destroys them once more.
    engine::createParticleDrawing();
}

// The quadrants of a 2 × 2 texture show the sprite upright: its first row on top.
TEST_F(ParticleSystemTest, SpritesShowTheTextureTimesTheirColourAtTheirPlaceAndSize) {
    auto system = makeSystem(texelTexture(2, 2, {red, green, blue, white}));
    system->setParticleSize(16);
    // Shaped by the default callback, so this sprite has the full 16 pixels; the callback set next
    // applies only to the second one.
    system->spawn(vec2(20, 20), 1);
    // Half the scale gives 16 × 0.5 = 8 pixels. The tint multiplies the texture, so a red texel
    // becomes (0.5, 0, 0) and a white one (0.5, 1, 1).
    shape = [](Particle& p) {
        p.velocity = vec2(0, 0);
        p.color = vec4(0.5f, 1, 1, 1);
        p.scale = 0.5f;
    };
    system->spawn(vec2(48, 48), 1);
    // A depth buffer that would reject everything: particles draw without depth testing.
    platform::gl().glClearDepth(0);
    // The new clear depth only takes effect through a clear. With the buffer at 0, the default
    // less-than test lets no fragment through.
    platform::gl().glClear(GL_DEPTH_BUFFER_BIT);
    platform::gl().glEnable(GL_DEPTH_TEST);

    system->draw();
    const Pixels pixels = screen();
    // 16 pixels centred on (20, 20): [12, 28) on both axes.
    EXPECT_TRUE(colorNear(pixels.at(12, 12), red));
    EXPECT_TRUE(colorNear(pixels.at(27, 12), green));
    EXPECT_TRUE(colorNear(pixels.at(12, 27), blue));
    EXPECT_TRUE(colorNear(pixels.at(27, 27), white));
    // The first pixel beyond each of the four edges, which catches a sprite that is one pixel too
    // large or shifted.
    for (const auto& [x, y] : {std::pair{11, 20}, {28, 20}, {20, 11}, {20, 28}}) {
        EXPECT_TRUE(colorNear(pixels.at(x, y), black)) << x << ", " << y;
    }
    // Half the size, tinted: [44, 52), red halved.
    EXPECT_TRUE(colorNear(pixels.at(44, 44), testing_support::rgba(0.5, 0, 0)));
    EXPECT_TRUE(colorNear(pixels.at(51, 51), testing_support::rgba(0.5, 1, 1)));
    EXPECT_TRUE(colorNear(pixels.at(43, 48), black));
    EXPECT_TRUE(colorNear(pixels.at(52, 48), black));

    const platform::GlApi& gl = platform::gl();
    // The draw has to put back the state it found: depth testing on, point size from the program
    // off.
    EXPECT_TRUE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.glIsEnabled(GL_PROGRAM_POINT_SIZE));
    gl.glClearDepth(1);
}

TEST_F(ParticleSystemTest, ACameraMovesTheSprites) {
    auto system = makeSystem();
    system->setParticleSize(4);
    system->spawn(vec2(10, 30), 1);
    engine::Camera2D camera;
    // The camera's position is added to the sprite's place: (10 + 30, 30 - 20) = (40, 10).
    camera.position = vec2(30, -20);
    system->draw(nullptr, &camera);
    const Pixels pixels = screen();
    EXPECT_TRUE(colorNear(pixels.at(40, 10), white));
    EXPECT_TRUE(colorNear(pixels.at(10, 30), black));
}

// Its uniforms sit at other locations than the particle program's.
TEST_F(ParticleSystemTest, AnotherProgramDrawsWithItsOwnUniforms) {
    // Takes the particle vertices at attribute locations 0 to 2. The extra uniforms are there to
    // move `vp` and `size` away from the locations they have in the particle program.
    const engine::Shader program(R"(#version 330
layout(location = 0) in vec2 verts;
layout(location = 1) in vec4 color;
layout(location = 2) in float scale;
uniform vec4 tint;
uniform vec2 nudge;
uniform float size;
uniform mat4 vp;
out vec4 exColor;
void main() {
    exColor = color * tint;
    gl_Position = vp * vec4(verts + nudge, 0.0, 1.0);
    gl_PointSize = size * scale;
}
)",
                                 R"(#version 330
in vec4 exColor;
out vec4 outColor;
void main() {
    outColor = exColor;
}
)");
    const engine::ParticleDrawing& drawing = engine::particleDrawing();
    // If the locations agreed, a draw that wrongly used the stored ones would pass too, so the
    // test stops here.
    ASSERT_NE(program.getUniformLocation("vp"), drawing.vpLocation);
    ASSERT_NE(program.getUniformLocation("size"), drawing.sizeLocation);
    // Uniforms are set on the program in use, so this comes before the two below. The draw
    // supplies only `vp` and `size`; the caller has to set the others.
    program.use();
    program.setUniform(program.getUniformLocation("tint"), vec4(0, 1, 0, 1));
    program.setUniform(program.getUniformLocation("nudge"), vec2(0, 0));

    auto system = makeSystem();
    system->setParticleSize(6);
    system->spawn(vec2(32, 32), 1);
    system->draw(&program);
    const Pixels pixels = screen();
    // Six pixels centred on 32 cover [29, 35), so 29 and 34 are the outermost ones inside and 28
    // is outside.
    EXPECT_TRUE(colorNear(pixels.at(29, 29), green));
    EXPECT_TRUE(colorNear(pixels.at(34, 34), green));
    EXPECT_TRUE(colorNear(pixels.at(28, 32), black));
}

TEST_F(ParticleSystemTest, DrawingNothingLeavesTheOpenGlStateAlone) {
    auto system = makeSystem();
    const platform::GlApi& gl = platform::gl();
    const engine::Texture other = texelTexture(1, 1, {red});
    const engine::Shader program(engine::particleVertexSource, engine::particleFragmentSource);
    // From here the test sets up bindings and switches that a particle draw would have to change,
    // so any touch by the empty draw would show.
    program.use();
    other.bind(0);
    gl.glBindVertexArray(0);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    const auto integer = [&gl](GLenum what) {
        GLint value = -1;
        gl.glGetIntegerv(what, &value);
        return value;
    };
    const std::vector<GLenum> bindings{GL_CURRENT_PROGRAM, GL_TEXTURE_BINDING_2D, GL_VERTEX_ARRAY_BINDING,
                                       GL_ARRAY_BUFFER_BINDING};
    std::vector<GLint> before;
    for (const GLenum what : bindings) before.push_back(integer(what));

    // Nothing has been spawned, so the call must return before it binds or enables anything.
    system->draw();
    for (std::size_t i = 0; i < bindings.size(); ++i) EXPECT_EQ(integer(bindings[i]), before[i]) << i;
    EXPECT_TRUE(gl.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.glIsEnabled(GL_BLEND));
    EXPECT_FALSE(gl.glIsEnabled(GL_PROGRAM_POINT_SIZE));
    EXPECT_TRUE(colorNear(screen().at(0, 0), black));
}

}  // namespace
