// The one SDL2 window of the program with its OpenGL context, and the
// render-target values that the window, the framebuffer and the cameras
// share: the viewport and the target size in logical units.
#pragma once

#include <memory>
#include <string>

#include "platform/sdl.hpp"

namespace engine {

struct Viewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Window {
  public:
    // Creates the window with a core-profile OpenGL context. Neither SDL
    // result is checked here: a missing context is found when OpenGL loads.
    Window(const std::string& title, int width, int height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void hide();
    void show();
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // The drawable size as last read by update().
    int width() const { return drawableWidth_; }
    int height() const { return drawableHeight_; }
    // Takes effect in the drawable size at the next update().
    void setSize(int width, int height);
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool on);
    void update();
    // Asks the game loop to end; the window stays open until destroyed.
    void close() { exitRequested_ = true; }
    bool isExitRequested() const { return exitRequested_; }
    void makeCurrent();
    void swapBuffers();
    void setSwapInterval(int interval);
    void resetViewport();
    SDL_Window* nativeHandle() const { return handle_; }
    // The context current on the calling thread, not necessarily this window's.
    SDL_GLContext glContext() const;

  private:
    SDL_Window* handle_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string title_;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    int drawableWidth_ = 0;
    int drawableHeight_ = 0;
    bool fullscreen_ = false;
    bool exitRequested_ = false;
};

// The game window, created by engine start-up and destroyed at exit.
Window& mainWindow();
bool hasMainWindow();
void setMainWindow(std::unique_ptr<Window> window);
void destroyMainWindow();

// The current render target: the viewport in pixels and the target size in
// the units 2D drawing uses.
const Viewport& viewport();
int targetWidth();
int targetHeight();
// Sets the viewport (also in OpenGL) and the target size.
void setRenderTarget(const Viewport& pixels, int width, int height);

}  // namespace engine
