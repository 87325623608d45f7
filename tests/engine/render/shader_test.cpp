/*
 * Checks that shader programs compile, that any message from the driver ends the process, and that
 * matrices arrive in the right layout. Each test opens a small window for its OpenGL context, and
 * tear-down looks for errors before closing it. The engine's own sources are built and asked for
 * their uniforms, broken ones are built in child processes, and a single drawn point shows where a
 * matrix uniform moved it.
 */
#include "engine/render/shader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gl_object.hpp"
#include "engine/render/texture.hpp"
#include "support/death.hpp"
#include "support/needs.hpp"
#include "support/render.hpp"

OM_TEST_NEEDS(gl);

namespace {

using testing_support::Pixels;

class ShaderTest : public testing::Test {
  protected:
    void SetUp() override { testing_support::openMainWindow(64, 64); }
    void TearDown() override {
        // The check needs the context, so it comes before the window is destroyed.
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        engine::destroyMainWindow();
    }
};

TEST_F(ShaderTest, EngineProgramsCompileAndLink) {
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        const char* uniforms[2];
    };
    const Case cases[] = {
        {"sprite", engine::spriteVertexSource, engine::spriteFragmentSource, {"vp", "tex"}},
        {"glyph", engine::spriteVertexSource, engine::glyphFragmentSource, {"vp", "tex"}},
        {"particle", engine::particleVertexSource, engine::particleFragmentSource, {"vp", "size"}},
    };
    const platform::GlApi& gl = platform::gl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const engine::Shader shader(c.vertex, c.fragment);
        GLint linked = GL_FALSE;
        gl.glGetProgramiv(shader.program(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        // A location is found only for a uniform that is active after linking; one that is
        // declared but never used may be optimised away and would give -1.
        for (const char* name : c.uniforms) EXPECT_GE(shader.getUniformLocation(name), 0) << name;
        EXPECT_EQ(shader.getUniformLocation("missing"), -1);
    }
}

// Passes nothing on to the fragment stage, so it links with a fragment shader that has no inputs
// and clashes with one that reads some.
constexpr const char* plainVertex = R"(#version 330
layout(location = 0) in vec2 verts;
void main() { gl_Position = vec4(verts, 0.0, 1.0); }
)";
constexpr const char* plainFragment = R"(#version 330
out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Any text in a compile or link log ends the process with status -1 after
// one fatal line; a mere warning counts too. The vertex stage is checked
// before the fragment stage.
TEST_F(ShaderTest, AnyCompileOrLinkMessageIsFatal) {
    // This style starts the test program afresh for each death test instead of carrying on in a
    // fork, so the child runs SetUp itself and opens its own window. A forked copy of a live
    // OpenGL context could not be relied on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        const char* vertex;
        const char* fragment;
        // The driver's own words follow the tag, on the same line.
        std::initializer_list<std::string> words;
    };
    // In the first case both stages are invalid, but the expected word comes from the vertex
    // stage, which proves the order of the checks. In the third the source is valid and only asks
    // for an unknown extension, which yields a warning. In the last each stage compiles alone and
    // the fault appears at the link.
    const Case cases[] = {
        {"broken vertex stage",
         "#version 330\nvoid main() { gl_Position = undefinedName; }\n",
         "this fragment stage is never compiled",
         {"undefinedName"}},
        {"broken fragment stage", plainVertex, "#version 330\nvoid main() { broken }\n", {"syntax error"}},
        {"warning only",
         "#version 330\n#extension GL_OM_no_such_extension : warn\n"
         "void main() { gl_Position = vec4(0.0); }\n",
         plainFragment,
         {"warning", "GL_OM_no_such_extension"}},
        {"link message",
         plainVertex,
         "#version 330\nin vec4 neverWritten;\nout vec4 outColor;\n"
         "void main() { outColor = neverWritten; }\n",
         {"neverWritten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tag and all the words must be found on one line, so a message split over several
        // lines does not match.
        std::vector<std::string> line{"[Engine::Shader] fatal: "};
        line.insert(line.end(), c.words);
        // The constructor runs in the child process and ends it; the parent only judges the status
        // and output, then goes on to the next case.
        EXPECT_EXIT(engine::Shader(c.vertex, c.fragment), testing_support::exitedWithMinusOne(),
                    testing_support::hasLineWith(line));
    }
}

// The matrix setter transposes: a translation kept in the last column of the
// row-major matrix moves the drawn point. Untransposed, the point would stay
// at the centre.
TEST_F(ShaderTest, MatrixUniformReachesTheProgramTransposed) {
    const platform::GlApi& gl = platform::gl();
    const engine::Shader shader(engine::particleVertexSource, engine::particleFragmentSource);
    const engine::Texture texture = testing_support::texelTexture(1, 1, {testing_support::colors::white});
    // The wrappers are locals, so their objects are released before TearDown destroys the window.
    const platform::VertexArray vao = platform::VertexArray::generate();
    const platform::BufferObject vbo = platform::BufferObject::generate();
    // One point at the origin: position, colour, scale.
    const float point[] = {0, 0, 1, 1, 1, 1, 1};
    gl.glBindVertexArray(vao.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo.name());
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof point, point, GL_STATIC_DRAW);
    // One vertex is 7 floats or 28 bytes: the position starts at byte 0, the colour at 8 and the
    // scale at 24.
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof point, nullptr);
    gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof point,
                             reinterpret_cast<const void*>(2 * sizeof(float)));
    gl.glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof point,
                             reinterpret_cast<const void*>(6 * sizeof(float)));
    for (GLuint attribute = 0; attribute < 3; ++attribute) gl.glEnableVertexAttribArray(attribute);

    gl.glViewport(0, 0, 64, 64);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    shader.use();
    // Chosen to hit a pixel centre: x is (0.515625 + 1) / 2 × 64 = 48.5, and y from the top is (1
    // + 0.484375) / 2 × 64 = 47.5. Without the transpose the offsets would only multiply the
    // point's x, y and z, which are 0.
    shader.setUniform(shader.getUniformLocation("vp"), omath::mat4Translation(0.515625f, -0.484375f, 0));
    shader.setUniform(shader.getUniformLocation("size"), 1.0f);
    // A sampler that is never set reads texture unit 0, so the white texel is bound there.
    texture.bind(0);
    gl.glDrawArrays(GL_POINTS, 0, 1);

    // That clip position is the centre of pixel (48, 47) counted from the top-left.
    const Pixels pixels(64, 64);
    EXPECT_EQ(pixels.at(48, 47), testing_support::colors::white);
    EXPECT_EQ(pixels.at(32, 32), testing_support::colors::black);
}

}  // namespace
