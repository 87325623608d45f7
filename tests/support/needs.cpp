// What a test program has used that needs declaring, read from the process
// itself: the platform loaders, SDL's video subsystem, and a count of the
// threads the program's own code started. Depends on the platform layer.
#include "support/needs.hpp"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/gl.hpp"
#include "platform/library.hpp"
#include "platform/openal.hpp"
#include "platform/sdl.hpp"

#ifndef __GLIBCXX__
#error "the thread count knows the std::thread of libstdc++ only"
#endif

namespace {

std::atomic<int> threadsStarted{0};

// The name of SDL's video driver once its video subsystem has started,
// else empty. (The engine's table of SDL functions has no use for either
// question.) The file that opens first is the one loadSdl loaded.
std::string sdlVideoDriver() {
    if (!platform::sdlLoaded()) return {};
    for (const std::string& name : platform::sdlLibraryNames()) {
        const platform::SharedLibrary library = platform::SharedLibrary::open(name);
        if (!library.isOpen()) continue;
        const platform::SymbolLookup lookup = [&library](const char* symbol) { return library.find(symbol); };
        std::uint32_t (*wasInit)(std::uint32_t) = nullptr;
        const char* (*currentDriver)() = nullptr;
        if (!platform::bindSymbol(wasInit, lookup, "SDL_WasInit") ||
            !platform::bindSymbol(currentDriver, lookup, "SDL_GetCurrentVideoDriver") ||
            (wasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) {
            return {};
        }
        const char* driver = currentDriver();
        return driver != nullptr ? driver : "";
    }
    return {};
}

// The video drivers that draw without a display server.
bool drawsWithoutADisplay(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// What each need is, in the words of the message about it.
constexpr std::string_view needUses[] = {
    "opened a window or an OpenGL context",
    "loaded OpenAL",
    "started SDL's video subsystem on a driver that needs a display",
    "started a thread of its own",
};

}  // namespace

// std::thread's constructor, inlined into the code that starts the thread,
// hands the thread to this member of libstdc++. Test programs are linked
// with --wrap for its name (om_test), so that every call from the program's
// own code, the engine's libraries included, comes here first; the threads
// that libraries loaded at run time start (OpenAL Soft's mixer, Mesa's
// rasteriser) start in the libraries' own code and are not counted. The
// arguments are the thread, its state (passed by reference) and a function
// the thread depends on.
extern "C" void __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(
    void* thread, void* state, void (*depend)());
extern "C" void __wrap__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(
    void* thread, void* state, void (*depend)()) {
    threadsStarted.fetch_add(1);
    __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(
        thread, state, depend);
}

namespace testing_support {

Needs usedNeeds() {
    Needs used;
    const std::string driver = sdlVideoDriver();
    if (platform::glLoaded() || !driver.empty()) used.add(Need::gl);
    if (platform::openAlLoaded()) used.add(Need::audio);
    if (!driver.empty() && !drawsWithoutADisplay(driver)) used.add(Need::display);
    if (threadsStarted.load() > 0) used.add(Need::threads);
    return used;
}

bool usedOnlyDeclaredNeeds(Needs declared, std::string_view program, std::ostream& out) {
    const Needs used = usedNeeds();
    bool usedOnlyThose = true;
    for (std::size_t index = 0; index < needNames.size(); ++index) {
        const Need need = static_cast<Need>(index);
        if (!used.has(need) || declared.has(need)) continue;
        out << program << " " << needUses[index] << ", but its source does not declare it: add the line\n"
            << "OM_TEST_NEEDS(" << needNames[index] << ");\n"
            << "(with its other needs) to its source, after #include \"support/needs.hpp\".\n";
        usedOnlyThose = false;
    }
    return usedOnlyThose;
}

}  // namespace testing_support
