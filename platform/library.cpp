#include "platform/library.hpp"

#include <utility>

#include "platform/file.hpp"
#include "platform/windows_api.hpp"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace platform {

namespace {

void* openNative(const std::string& fileName) {
#ifdef _WIN32
    // The default directories are the application's and the system's, never
    // the working directory: content packages live there.
    return reinterpret_cast<void*>(
        LoadLibraryExW(pathFromUtf8(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
#else
    // Never unmapped: threads of these libraries may outlive the static
    // destructors that close them, and leak reports at exit must still be
    // able to name their code.
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

void closeNative(void* handle) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) closeNative(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) closeNative(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SharedLibrary SharedLibrary::open(const std::string& fileName) { return SharedLibrary(openNative(fileName)); }

void* SharedLibrary::find(const char* symbol) const {
    if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), symbol));
#else
    return dlsym(handle_, symbol);
#endif
}

LoadResult loadLibrary(std::span<const std::string> candidates, const SymbolBinder& bind,
                       SharedLibrary& library) {
    for (const std::string& name : candidates) {
        SharedLibrary candidate = SharedLibrary::open(name);
        if (!candidate.isOpen()) continue;
        const SymbolLookup lookup = [&candidate](const char* symbol) { return candidate.find(symbol); };
        if (!bind(lookup)) return LoadResult::badLibrary;
        library = std::move(candidate);
        return LoadResult::loaded;
    }
    return LoadResult::noLibrary;
}

}  // namespace platform
