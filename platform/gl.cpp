/*
 * Fills one shared table of OpenGL entry points and answers queries through it. loadGl opens the
 * library, binds a local table and publishes it only after binding succeeds. gl() and glOffers
 * read the published table, so a load must have succeeded before calls go through either.
 */
#include "platform/gl.hpp"

#include <cstring>

namespace platform {

namespace {

GlApi api;
bool loadedOnce = false;

bool bindAll(GlApi& table, const SymbolLookup& lookup) {
    PLATFORM_GL_FUNCTIONS(PLATFORM_BIND_FUNCTION)
#define PLATFORM_BIND_OPTIONAL(name) ::platform::bindSymbol(table.name, lookup, #name);
    PLATFORM_GL_OPTIONAL_FUNCTIONS(PLATFORM_BIND_OPTIONAL)
#undef PLATFORM_BIND_OPTIONAL
    return true;
}

}  // namespace

std::span<const std::string> glLibraryNames() {
#ifdef _WIN32
    static const std::string names[] = {"OpenGL32.dll"};
#else
    static const std::string names[] = {"libGL.so.1"};
#endif
    return names;
}

GlLoadResult loadGl(bool hasCurrentContext, const SymbolLookup& getProcAddress) {
    SharedLibrary opened;
    for (const std::string& name : glLibraryNames()) {
        opened = SharedLibrary::open(name);
        if (opened.isOpen()) break;
    }
    if (!opened.isOpen()) return GlLoadResult::noLibrary;
    if (!hasCurrentContext) return GlLoadResult::noContext;
    // Binding into a local leaves `api` untouched when the load fails.
    GlApi table;
    if (!bindAll(table, getProcAddress)) return GlLoadResult::badLibrary;
    api = table;
    opened.keepLoaded();
    loadedOnce = true;
    return GlLoadResult::loaded;
}

bool glLoaded() { return loadedOnce; }

const GlApi& gl() { return api; }

bool glOffers(int major, int minor, const char* extension) {
    GLint contextMajor = 0;
    GLint contextMinor = 0;
    api.glGetIntegerv(GL_MAJOR_VERSION, &contextMajor);
    api.glGetIntegerv(GL_MINOR_VERSION, &contextMinor);
    // Asked for 4.4, a 4.6 context passes here, while a 3.3 context goes on to the extension list.
    if (contextMajor > major || (contextMajor == major && contextMinor >= minor)) return true;
    GLint count = 0;
    api.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name =
            reinterpret_cast<const char*>(api.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, extension) == 0) return true;
    }
    return false;
}

}  // namespace platform
