/*
 * Owns the game window with its OpenGL context and keeps the current viewport and target size
 * beside it. The calls go through the table from platform::sdl(), so SDL has to be loaded before a
 * Window is made. A new size reaches drawing in two steps: update() reads it from SDL, then
 * resetViewport() or another caller hands it to setRenderTarget, which stores it and tells OpenGL.
 */
#include "engine/core/window.hpp"

#include "engine/core/error.hpp"
#include "platform/gl.hpp"

namespace engine {

namespace {

std::unique_ptr<Window> gameWindow;
Viewport currentViewport;
int currentTargetWidth = 0;
int currentTargetHeight = 0;

// Set once a load succeeds, so later windows do not load again; after a failure the next window
// retries.
bool glLibraryPinned = false;

constexpr int windowPositionUndefined = 0x1FFF0000;
constexpr Uint32 windowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;

}  // namespace

Window::Window(const std::string& title, int width, int height)
    : title_(title),
      requestedWidth_(width),
      requestedHeight_(height),
      drawableWidth_(width),
      drawableHeight_(height) {
    const platform::SdlApi& sdl = platform::sdl();
    // SDL unloads the OpenGL library with the last window; keep it loaded for
    // the whole run like every other platform library.
    if (!glLibraryPinned) glLibraryPinned = sdl.SDL_GL_LoadLibrary(nullptr) == 0;
    // The shaders are GLSL 330, so the context must be at least 3.3.
    sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The attributes above have to be set before this call, since SDL uses them when it creates
    // the window.
    handle_ = sdl.SDL_CreateWindow(title_.c_str(), windowPositionUndefined, windowPositionUndefined, width,
                                   height, windowFlags);
    // Without a window no context is tried and context_ stays null, which is why the destructor
    // tests both handles.
    if (handle_ != nullptr) context_ = sdl.SDL_GL_CreateContext(handle_);
}

Window::~Window() {
    const platform::SdlApi& sdl = platform::sdl();
    // The context is deleted while the window it was made for still exists.
    if (context_ != nullptr) sdl.SDL_GL_DeleteContext(context_);
    if (handle_ != nullptr) sdl.SDL_DestroyWindow(handle_);
}

void Window::hide() { platform::sdl().SDL_HideWindow(handle_); }

void Window::show() { platform::sdl().SDL_ShowWindow(handle_); }

void Window::setTitle(const std::string& title) {
    title_ = title;
    platform::sdl().SDL_SetWindowTitle(handle_, title_.c_str());
}

void Window::setSize(int width, int height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
    platform::sdl().SDL_SetWindowSize(handle_, width, height);
}

void Window::setFullscreen(bool on) {
    if (on == fullscreen_) return;
    // The desktop kind covers the screen without changing the display mode; 0 returns to a normal
    // window.
    platform::sdl().SDL_SetWindowFullscreen(handle_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullscreen_ = on;
}

// This also picks up a resize by the user, as the window is created resizable.
void Window::update() { platform::sdl().SDL_GL_GetDrawableSize(handle_, &drawableWidth_, &drawableHeight_); }

void Window::makeCurrent() { platform::sdl().SDL_GL_MakeCurrent(handle_, context_); }

void Window::swapBuffers() { platform::sdl().SDL_GL_SwapWindow(handle_); }

void Window::setSwapInterval(int interval) { platform::sdl().SDL_GL_SetSwapInterval(interval); }

// One unit is one pixel here: a drawable of 800 by 600 gives a viewport and a target of 800 by
// 600.
void Window::resetViewport() { setRenderTarget({0, 0, width(), height()}, width(), height()); }

SDL_GLContext Window::glContext() const { return platform::sdl().SDL_GL_GetCurrentContext(); }

Window& mainWindow() {
    if (!gameWindow) throw EngineError("The game window does not exist yet");
    return *gameWindow;
}

bool hasMainWindow() { return gameWindow != nullptr; }

// A window held before is destroyed by this assignment, when the new one already exists.
void setMainWindow(std::unique_ptr<Window> window) { gameWindow = std::move(window); }

void destroyMainWindow() { gameWindow.reset(); }

const Viewport& viewport() { return currentViewport; }

int targetWidth() { return currentTargetWidth; }

int targetHeight() { return currentTargetHeight; }

// The two sizes may differ: a viewport 1280 wide with a target 640 wide makes one unit two pixels
// wide. OpenGL must be loaded before the first call.
void setRenderTarget(const Viewport& pixels, int width, int height) {
    currentViewport = pixels;
    currentTargetWidth = width;
    currentTargetHeight = height;
    platform::gl().glViewport(pixels.x, pixels.y, pixels.width, pixels.height);
}

}  // namespace engine
