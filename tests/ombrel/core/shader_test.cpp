/*
 * Builds small GLSL programs and asks the driver what became of them: which sources are refused
 * and with what log, whether a failed build frees its stages, and whether uniform values arrive.
 * The last test does the same for the locations of the renderer's own programs. Each test opens
 * and closes its own window through ShaderDisplay, so shader names counted in one test do not come
 * from another. buildFailure turns a thrown Error into text, and an empty text means the build
 * succeeded.
 */
#include "ombrel/core/shader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ombrel/core/renderer.hpp"
#include "ombrel/error.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

class ShaderDisplay : public testing::Test {
  protected:
    void SetUp() override { testing_support::openMainWindow(64, 64); }
    void TearDown() override {
        // Catches a GL error that the test raised and did not collect. It has to be read first,
        // while the context still exists.
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Runs after every test, also those that never started the renderer. It comes before the
        // window is destroyed because GL objects can only be deleted while their context lives.
        ombrel::shutdownPuppetRenderer();
        engine::destroyMainWindow();
    }
};

// The text starts right after the opening parenthesis because GLSL wants the version directive
// before anything else but blanks and comments.
constexpr const char* plainVertex = R"(#version 330
layout(location = 0) in vec2 verts;
void main() { gl_Position = vec4(verts, 0.0, 1.0); }
)";
constexpr const char* plainFragment = R"(#version 330
out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Returns the error text of a build, or an empty string when it succeeds. The shader is local, so
// a successful build is released again before the return.
std::string buildFailure(const char* vertex, const char* fragment) {
    try {
        const ombrel::Shader shader(vertex, fragment);
    } catch (const ombrel::Error& error) {
        return error.what();
    }
    return "";
}

// Failure is judged by the status and reported with the driver's log; a
// warning in the log of a successful compile passes.
TEST_F(ShaderDisplay, FailuresRaiseTheDriversLogAndWarningsPass) {
    // Looks for the undeclared name itself, which shows that the compiler's log made it into the
    // exception.
    EXPECT_NE(buildFailure("#version 330\nvoid main() { gl_Position = undefinedName; }\n", plainFragment)
                  .find("undefinedName"),
              std::string::npos);
    EXPECT_NE(buildFailure(plainVertex, "#version 330\nvoid main() { broken }\n").find("syntax error"),
              std::string::npos);
    // A stage without main compiles; the link fails.
    EXPECT_NE(buildFailure("#version 330\nvoid helper() {}\n", plainFragment).find("main"),
              std::string::npos);
    // Asking for an unknown extension with warn is a warning by the language's rules; with require
    // it would be an error.
    EXPECT_EQ(buildFailure("#version 330\n#extension GL_OM_no_such_extension : warn\n"
                           "void main() { gl_Position = vec4(0.0); }\n",
                           plainFragment),
              "");
    // The link log warns about an input nothing writes; the link succeeds.
    EXPECT_EQ(buildFailure(plainVertex,
                           "#version 330\nin vec4 neverWritten;\nout vec4 outColor;\n"
                           "void main() { outColor = neverWritten; }\n"),
              "");
}

// The shader names the driver holds, found by asking each small name for its
// type: a name that is no shader is an error.
int liveShaderNames() {
    const platform::GlApi& gl = platform::gl();
    int live = 0;
    // A scan of the first 256 names is enough for the handful of shaders a test makes, provided
    // the driver hands out small names.
    for (GLuint name = 1; name <= 256; ++name) {
        GLint type = 0;
        gl.glGetShaderiv(name, GL_SHADER_TYPE, &type);
        // glGetError also clears the error that a wrong name raised, so the scan leaves nothing
        // for the check in TearDown to trip over. Program names fail the query as well and are not
        // counted.
        if (gl.glGetError() == GL_NO_ERROR) ++live;
    }
    return live;
}

// A failure leaves nothing behind: the stages compiled before it are deleted.
TEST_F(ShaderDisplay, AFailedBuildLeavesNoStageInTheDriver) {
    // Stays alive through the whole test, so its vertex and fragment stages are the two names
    // counted below.
    const ombrel::Shader kept(plainVertex, plainFragment);
    const int before = liveShaderNames();
    ASSERT_EQ(before, 2);
    // Here the vertex stage has already compiled when the fragment stage fails. In the next build
    // both stages compile and the link fails.
    EXPECT_NE(buildFailure(plainVertex, "#version 330\nvoid main() { broken }\n"), "");
    EXPECT_NE(buildFailure("#version 330\nvoid helper() {}\n", plainFragment), "");
    EXPECT_EQ(liveShaderNames(), before);
}

TEST_F(ShaderDisplay, UniformSettersReachTheProgram) {
    // Every uniform feeds the output colour, since the compiler may drop an unused one and its
    // location would then be -1.
    const ombrel::Shader shader(plainVertex, R"(#version 330
uniform bool flag;
uniform int count;
uniform float amount;
uniform vec2 pair;
uniform vec3 triple;
uniform vec4 quad;
uniform mat4 matrix;
out vec4 outColor;
void main() {
    outColor = vec4(flag ? 1.0 : 0.0, float(count) + amount, pair.x + triple.y, quad.w) + matrix[3];
}
)");
    // glUniform calls write to the program in use, so this must come before the setters.
    shader.use();
    // Names the uniform in the failure message, which a bare -1 would not do.
    const auto at = [&](const char* name) {
        const GLint location = shader.getUniformLocation(name);
        EXPECT_NE(location, -1) << name;
        return location;
    };
    shader.setUniform(at("flag"), true);
    shader.setUniform(at("count"), -7);
    shader.setUniform(at("amount"), 0.25f);
    shader.setUniform(at("pair"), omath::vec2(1, 2));
    shader.setUniform(at("triple"), omath::vec3(3, 4, 5));
    shader.setUniform(at("quad"), omath::vec4(6, 7, 8, 9));
    shader.setUniform(at("matrix"), omath::mat4Translation(10, 11, 12));
    EXPECT_EQ(shader.getUniformLocation("missing"), -1);
    // Location -1 must be ignored without an error; TearDown would report one.
    shader.setUniform(-1, 1.0f);

    const platform::GlApi& gl = platform::gl();
    GLint integers[1] = {};
    gl.glGetUniformiv(shader.program(), at("flag"), integers);
    EXPECT_EQ(integers[0], 1);
    gl.glGetUniformiv(shader.program(), at("count"), integers);
    EXPECT_EQ(integers[0], -7);
    // Sixteen floats hold the largest value read, the matrix. Smaller reads overwrite only the
    // front, so each check looks at a component its own query wrote.
    GLfloat floats[16] = {};
    gl.glGetUniformfv(shader.program(), at("amount"), floats);
    EXPECT_EQ(floats[0], 0.25f);
    gl.glGetUniformfv(shader.program(), at("pair"), floats);
    EXPECT_EQ(floats[1], 2.0f);
    gl.glGetUniformfv(shader.program(), at("triple"), floats);
    EXPECT_EQ(floats[2], 5.0f);
    gl.glGetUniformfv(shader.program(), at("quad"), floats);
    EXPECT_EQ(floats[3], 9.0f);
    // Column-major in GL: the row-major translation column is GL's fourth column.
    gl.glGetUniformfv(shader.program(), at("matrix"), floats);
    EXPECT_EQ(floats[12], 10.0f);
    EXPECT_EQ(floats[13], 11.0f);
    // If the matrix had been uploaded without swapping rows and columns, the 10 would be here
    // instead of at index 12.
    EXPECT_EQ(floats[3], 0.0f);
}

// The renderer's programs build and keep the locations their drawing code
// sets; uniforms the compiler drops are -1.
TEST_F(ShaderDisplay, TheRenderersProgramsKeepTheirLocations) {
    ombrel::initPuppetRenderer();
    const ombrel::PuppetPrograms& programs = ombrel::puppetPrograms();
    // These three programs draw parts and share the placement and colour uniforms.
    for (const ombrel::PuppetProgram* program :
         {&programs.part, &programs.partStage1, &programs.partStage2}) {
        EXPECT_GE(program->mvp, 0);
        EXPECT_GE(program->offset, 0);
        EXPECT_GE(program->multColor, 0);
        EXPECT_GE(program->screenColor, 0);
    }
    EXPECT_GE(programs.part.opacity, 0);
    EXPECT_GE(programs.part.emissionStrength, 0);
    EXPECT_GE(programs.partStage1.opacity, 0);
    // The second stage has no active opacity uniform, while the first stage has one.
    EXPECT_EQ(programs.partStage2.opacity, -1);
    EXPECT_GE(programs.partStage2.emissionStrength, 0);
    EXPECT_GE(programs.partMask.threshold, 0);
    EXPECT_GE(programs.mask.mvp, 0);
    EXPECT_GE(programs.mask.offset, 0);
    // The composite program takes no matrix.
    EXPECT_EQ(programs.composite.mvp, -1);
    EXPECT_GE(programs.composite.opacity, 0);
    EXPECT_GE(programs.compositeMask.threshold, 0);
    EXPECT_GE(programs.compositeMask.opacity, 0);
    EXPECT_GE(programs.debugLine.color, 0);
    EXPECT_GE(programs.debugPoint.color, 0);

    // The emissive and bump samplers read units 1 and 2.
    GLint unit = -1;
    const GLuint part = programs.part.shader.program();
    platform::gl().glGetUniformiv(part, programs.part.shader.getUniformLocation("emissive"), &unit);
    EXPECT_EQ(unit, 1);
    platform::gl().glGetUniformiv(part, programs.part.shader.getUniformLocation("bumpmap"), &unit);
    EXPECT_EQ(unit, 2);
}

}  // namespace
