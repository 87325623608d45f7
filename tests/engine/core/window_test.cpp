/*
 * Opens the real main window and compares what it reports with what SDL and OpenGL say themselves.
 * The fixture creates the window before each test and destroys it afterwards, so size, mode and
 * exit request start afresh. The reported size changes in update, so tests call that before they
 * read a new one.
 */
#include "engine/core/window.hpp"

#include <gtest/gtest.h>

#include "support/gl_context.hpp"
#include "support/sdl_test_api.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

class MainWindow : public testing::Test {
  protected:
    void SetUp() override { testing_support::openMainWindow(); }
    void TearDown() override { engine::destroyMainWindow(); }
};

TEST_F(MainWindow, HasACoreContextOfAtLeast33) {
    const platform::GlApi& gl = platform::gl();
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version 3.3 becomes 33 and 4.1 becomes 41, so one comparison covers both numbers.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_EQ(engine::mainWindow().glContext(), platform::sdl().SDL_GL_GetCurrentContext());
}

TEST_F(MainWindow, NewSizeShowsAfterTheNextUpdate) {
    engine::Window& window = engine::mainWindow();
    window.update();
    EXPECT_EQ(window.width(), 640);
    EXPECT_EQ(window.height(), 480);
    window.setSize(960, 540);
    // Code that runs between setSize and the next update still sees the old size.
    EXPECT_EQ(window.width(), 640);
    window.update();
    EXPECT_EQ(window.width(), 960);
    EXPECT_EQ(window.height(), 540);
}

TEST_F(MainWindow, CloseOnlyRaisesTheExitRequest) {
    engine::Window& window = engine::mainWindow();
    EXPECT_FALSE(window.isExitRequested());
    window.close();
    // A second request must change nothing, and the window itself stays open, as its handle shows.
    window.close();
    EXPECT_TRUE(window.isExitRequested());
    EXPECT_NE(window.nativeHandle(), nullptr);
}

TEST_F(MainWindow, TitleIsRemembered) {
    engine::Window& window = engine::mainWindow();
    window.setTitle("Ombrel Example Game");
    EXPECT_EQ(window.title(), "Ombrel Example Game");
}

TEST_F(MainWindow, FullscreenReachesTheWindowOnlyWhenItChanges) {
    engine::Window& window = engine::mainWindow();
    // Asks SDL, not the window's own record. The mask has more than one bit, so the checks compare
    // with the whole value: plain fullscreen would set only part of it.
    const auto sdlFullscreen = [&window] {
        return testing_support::sdlTestApi().SDL_GetWindowFlags(window.nativeHandle()) &
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    EXPECT_FALSE(window.isFullscreen());
    window.setFullscreen(true);
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(sdlFullscreen(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    window.setFullscreen(false);
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(sdlFullscreen(), 0u);

    // Asked for the mode it already has, the window does not touch SDL, so
    // a change made behind its back stays.
    platform::sdl().SDL_SetWindowFullscreen(window.nativeHandle(), SDL_WINDOW_FULLSCREEN_DESKTOP);
    window.setFullscreen(false);
    EXPECT_EQ(sdlFullscreen(), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST_F(MainWindow, ResetViewportTargetsTheWholeDrawable) {
    engine::Window& window = engine::mainWindow();
    window.update();
    // This call sets the engine's viewport, its target size and OpenGL's viewport, and the three
    // have to agree.
    window.resetViewport();
    EXPECT_EQ(engine::viewport().width, 640);
    EXPECT_EQ(engine::viewport().height, 480);
    EXPECT_EQ(engine::targetWidth(), 640);
    EXPECT_EQ(engine::targetHeight(), 480);
    GLint glViewport[4] = {};
    platform::gl().glGetIntegerv(GL_VIEWPORT, glViewport);
    // OpenGL returns x, y, width and height, so the size is in the last two entries.
    EXPECT_EQ(glViewport[2], 640);
    EXPECT_EQ(glViewport[3], 480);
}

}  // namespace
