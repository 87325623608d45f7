/*
 * Loads OpenAL once through a single loader and hands out its function table. The loopback
 * functions form a second, optional table, fetched through the first table's alcGetProcAddress, so
 * it can be had only once loadOpenAl has succeeded.
 */
#include "platform/openal.hpp"

#include <optional>

namespace platform {

namespace {

ApiLoader<OpenAlApi> loader;

bool bindAll(OpenAlApi& table, const SymbolLookup& lookup) {
    PLATFORM_OPENAL_FUNCTIONS(PLATFORM_BIND_FUNCTION)
    return true;
}

}  // namespace

std::span<const std::string> openAlLibraryNames() {
#ifdef _WIN32
    static const std::string names[] = {"soft_oal.dll", "soft-oal.dll", "OpenAL32.dll"};
#else
    static const std::string names[] = {"libopenal.so.1"};
#endif
    return names;
}

LoadResult loadOpenAl() { return loader.load(openAlLibraryNames(), bindAll); }
bool openAlLoaded() { return loader.loaded(); }
const OpenAlApi& al() { return loader.api(); }

const OpenAlLoopbackApi* alLoopback() {
    // Filled by the first call that finds all three functions. A call that comes too early leaves
    // it empty, and a later one tries again.
    static std::optional<OpenAlLoopbackApi> table;
    if (!table && openAlLoaded()) {
        const OpenAlApi& api = al();
        const SymbolLookup lookup = [&api](const char* name) { return api.alcGetProcAddress(nullptr, name); };
        // Bound aside, so that a partly filled table is never handed out.
        OpenAlLoopbackApi loopback;
        if (api.alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_FALSE &&
            bindSymbol(loopback.alcLoopbackOpenDeviceSOFT, lookup, "alcLoopbackOpenDeviceSOFT") &&
            bindSymbol(loopback.alcIsRenderFormatSupportedSOFT, lookup, "alcIsRenderFormatSupportedSOFT") &&
            bindSymbol(loopback.alcRenderSamplesSOFT, lookup, "alcRenderSamplesSOFT")) {
            table = loopback;
        }
    }
    return table ? &*table : nullptr;
}

}  // namespace platform
