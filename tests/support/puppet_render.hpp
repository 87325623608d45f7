// Puppet renderer tests: the main window with the puppet renderer made
// before and released after each test, puppets read from puppet files that
// the puppet writer builds from the committed fixture models and images,
// and the pixels of the renderer's targets read back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/file.hpp"
#include "support/render.hpp"
#include "tools/puppet_writer/container.hpp"

namespace testing_support {

inline platform::Bytes ombrelFixture(std::string_view name) {
    return platform::readFile(std::string(OMBREL_FIXTURE_DIR) + "/" + std::string(name));
}

// A puppet file of the model text and the texture images, in slot order.
inline std::vector<std::uint8_t> puppetFile(std::string model,
                                            std::initializer_list<std::string_view> textures) {
    puppet_writer::Container container;
    container.json = std::move(model);
    for (std::string_view texture : textures) container.textures.push_back({ombrelFixture(texture), 0});
    return puppet_writer::writeContainer(container);
}

inline std::unique_ptr<ombrel::Puppet> loadFixturePuppet(std::string_view model,
                                                         std::initializer_list<std::string_view> textures) {
    const platform::Bytes text = ombrelFixture(model);
    return ombrel::readPuppetFile(puppetFile(std::string(text.begin(), text.end()), textures));
}

// Pixels of one colour attachment of a render target, y growing down from
// the top row (puppet space with the default camera: x - width / 2, y - height / 2).
inline Pixels targetPixels(GLuint framebuffer, GLenum attachment, int width, int height) {
    const platform::GlApi& gl = platform::gl();
    GLint previous = 0;
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadBuffer(attachment);
    Pixels pixels(width, height);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

inline Pixels sceneAlbedo() {
    const omath::vec2i size = ombrel::sceneSize();
    return targetPixels(ombrel::sceneTarget().framebuffer, GL_COLOR_ATTACHMENT0, size.x(), size.y());
}

// One frame of the puppet scene: begin, update and draw, end.
inline void drawFrame(ombrel::Puppet& puppet) {
    ombrel::beginScene();
    puppet.update();
    puppet.draw();
    ombrel::endScene();
}

class PuppetRenderTest : public testing::Test {
  protected:
    void SetUp() override {
        openMainWindow(windowWidth(), windowHeight());
        ombrel::initPuppetRenderer();
#ifdef OMBREL_EXPECT_GL_VERSION
        // A program built to run on an older context checks that it got one.
        GLint major = 0;
        GLint minor = 0;
        platform::gl().glGetIntegerv(GL_MAJOR_VERSION, &major);
        platform::gl().glGetIntegerv(GL_MINOR_VERSION, &minor);
        ASSERT_EQ(major * 10 + minor, OMBREL_EXPECT_GL_VERSION);
#endif
    }
    void TearDown() override {
        EXPECT_EQ(platform::gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ombrel::shutdownPuppetRenderer();
        engine::destroyMainWindow();
    }
    virtual int windowWidth() const { return 64; }
    virtual int windowHeight() const { return 64; }
};

}  // namespace testing_support
