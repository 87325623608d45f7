/*
 * Brings the program up in a fixed order in which later steps rely on earlier ones: SDL makes the
 * window and its context, OpenGL loads through that context, and the drawing objects and fonts
 * follow. A library that fails to load ends the process through logFatalAndExit, which does not
 * return, so the start functions have no result to pass on. The last step looks for content
 * packages in the working directory and beside the executable.
 */
#include "engine/engine.hpp"

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "engine/core/window.hpp"
#include "engine/pak/package.hpp"
#include "engine/render/batcher.hpp"
#include "engine/render/particlesystem.hpp"
#include "engine/render/texture/atlas.hpp"
#include "engine/render/texture/font.hpp"
#include "platform/file.hpp"
#include "platform/freetype.hpp"
#include "platform/gl.hpp"
#include "platform/openal.hpp"
#include "platform/sdl.hpp"

namespace engine {

namespace {

constexpr const char* tag = "Engine";
constexpr Uint32 sdlSubsystems = 0xF231;

// Holds four empty strings until startGl fills it.
GlIdentification identification;

// Returns only when the result is neither of the two failures, so callers go straight on to the
// library's functions.
void failOnLoad(platform::LoadResult result, const char* library) {
    if (result == platform::LoadResult::badLibrary) {
        logFatalAndExit(tag, platform::format("Could not load %s, bad library!", library));
    }
    if (result == platform::LoadResult::noLibrary) {
        logFatalAndExit(tag, platform::format("Could not load %s, no library found!", library));
    }
}

std::string glString(GLenum name) {
    // OpenGL returns null on an error, and a std::string must not be built from null, so that case
    // becomes empty text.
    const GLubyte* text = platform::gl().glGetString(name);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

void startSdl() {
    failOnLoad(platform::loadSdl(), "SDL2");
    const platform::SdlApi& sdl = platform::sdl();
    // Interrupts from a terminal must end the program; SDL would turn them
    // into quit events, which the game loop does not act on.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint has to be set before this call, because SDL installs its signal handlers during
    // initialization.
    sdl.SDL_Init(sdlSubsystems);
    logger().info(tag, "SDL2 initialized...");
}

void startAudio() {
    failOnLoad(platform::loadOpenAl(), "OpenAL");
    const platform::OpenAlApi& al = platform::al();
    // Without a device the game runs silently.
    ALCdevice* device = al.alcOpenDevice(nullptr);
    ALCcontext* context = device == nullptr ? nullptr : al.alcCreateContext(device, nullptr);
    // OpenAL keeps the current context for the whole process, so later audio calls reach it
    // without a handle stored here.
    if (context != nullptr) al.alcMakeContextCurrent(context);
    logger().info(tag, "Audio Engine initialized...");
}

void startWindow() {
    setMainWindow(std::make_unique<Window>("My Game", 640, 480));
    mainWindow().makeCurrent();
    logger().info(tag, "Window initialized...");
}

void startGl() {
    const platform::SdlApi& sdl = platform::sdl();
    // If the window got no context, the first argument is false. The lambda lets the loader look
    // up each function by name through SDL.
    const platform::GlLoadResult result =
        platform::loadGl(sdl.SDL_GL_GetCurrentContext() != nullptr,
                         [&sdl](const char* name) { return sdl.SDL_GL_GetProcAddress(name); });
    switch (result) {
        case platform::GlLoadResult::loaded: break;
        // The failing cases need no break, since logFatalAndExit never returns.
        case platform::GlLoadResult::badLibrary: logFatalAndExit(tag, "Could not load OpenGL, bad library!");
        case platform::GlLoadResult::noLibrary:
            logFatalAndExit(tag, "Could not load OpenGL, no library found!");
        case platform::GlLoadResult::noContext:
            logFatalAndExit(tag, "OpenGL context was not created before loading OpenGL.");
    }
    // Read only after the switch, because glString calls through the functions just loaded.
    identification = {glString(GL_VERSION), glString(GL_VENDOR), glString(GL_RENDERER),
                      glString(GL_SHADING_LANGUAGE_VERSION)};

    const platform::GlApi& gl = platform::gl();
    gl.glEnable(GL_BLEND);
    // The drawn colour counts by its alpha and the colour beneath by the rest: at alpha 0.25,
    // three quarters of the old colour stay.
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glEnable(GL_CULL_FACE);
    gl.glEnable(GL_DEPTH_TEST);
    // A fragment at the same depth as the stored one is dropped, so at equal depth the one drawn
    // first stays visible.
    gl.glDepthFunc(GL_LESS);
}

void startRenderer() {
    createSpriteBatch();
    createParticleDrawing();
    logger().info(tag, "Renderer initialized...");
}

void startFreeType() {
    failOnLoad(platform::loadFreeType(), "FreeType");
    FT_Library library = nullptr;
    const FT_Error error = platform::ft().FT_Init_FreeType(&library);
    // Zero is FreeType's success code; any other value ends the process before the handle is used.
    if (error != 0) logFatalAndExit("Font System", platform::format("FreeType returned error %s", error));
    setFreeTypeLibrary(FreeTypeLibrary(library));
}

void startFonts() {
    createGlyphDrawingObjects();
    // The font file is part of the program, so a failure here is a broken build.
    try {
        createDefaultFont();
    } catch (const EngineError& error) {
        logFatalAndExit(tag, platform::format("Could not load the default font: %s", error.what()));
    }
    logger().info(tag, "Font system initialized...");
}

void startAtlases() {
    createAtlasCollection();
    logger().info(tag, "Texture atlassing initialized...");
}

void loadContent(const std::string& exePath) {
    // The working directory comes first; the second call lets a program started from elsewhere
    // find the packages beside its executable.
    loadPaks(".");
    loadPaks(platform::pathFromUtf8(executableDirectory(exePath)));
    logger().info(tag, "Loaded %s content packages...", contentPackages().size());
    logger().info(tag, "Content managment initialized...");
}

}  // namespace

// Walks back from the end in three steps: over trailing separators, over the name, then over the
// separators before it. For "/opt/game/run", end stops at 10 and directoryEnd at 9, which gives
// "/opt/game".
std::string executableDirectory(const std::string& exePath) {
    const auto isSeparator = platform::isPathSeparator;
    std::size_t end = exePath.size();
    while (end > 0 && isSeparator(exePath[end - 1])) --end;
    while (end > 0 && !isSeparator(exePath[end - 1])) --end;
    // Reached for a bare name such as "run", for an empty path and for one made of separators
    // alone.
    if (end == 0) return ".";
    std::size_t directoryEnd = end - 1;
    while (directoryEnd > 0 && isSeparator(exePath[directoryEnd - 1])) --directoryEnd;
    // Only separators stand before the name, as in "/run"; the first is kept so that the root does
    // not become an empty path.
    if (directoryEnd == 0) return exePath.substr(0, 1);
    return exePath.substr(0, directoryEnd);
}

void initEngine(const std::string& exePath) {
    // Called for its effect: it makes the default logger unless createLogger already made one.
    logger();
    startSdl();
    startAudio();
    startWindow();
    startGl();
    startRenderer();
    startFreeType();
    startFonts();
    startAtlases();
    logger().info(tag, "Intialized internal state for renderer...");
    loadContent(exePath);
}

const GlIdentification& glIdentification() { return identification; }

}  // namespace engine
