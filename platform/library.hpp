// Run-time loading of shared libraries by file name and binding of their
// functions by name. The platform libraries (SDL2, OpenAL, OpenGL, FreeType,
// Lua) are never linked at build time; their tables of function pointers are
// filled through this module.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform {

enum class [[nodiscard]] LoadResult{loaded, noLibrary, badLibrary};

// One open shared library; closed when destroyed.
class SharedLibrary {
  public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens a library by file name through the system's library search path
    // (never the working directory). A name with a directory part opens
    // exactly that file. The result is closed when the file does not open.
    [[nodiscard]] static SharedLibrary open(const std::string& fileName);

    bool isOpen() const noexcept { return handle_ != nullptr; }
    // Keeps the library loaded until the process ends; this object lets go of it.
    void keepLoaded() noexcept { handle_ = nullptr; }
    // The address of an exported symbol, or nullptr.
    void* find(const char* symbol) const;

  private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

using SymbolLookup = std::function<void*(const char* name)>;
// Binds every required function through the lookup; false when one is missing.
using SymbolBinder = std::function<bool(const SymbolLookup& lookup)>;

// Tries the candidate file names in order until one opens. An opened file
// whose functions do not all bind is a bad library and ends the search.
// On success `library` holds the open file.
LoadResult loadLibrary(std::span<const std::string> candidates, const SymbolBinder& bind,
                       SharedLibrary& library);

// Stores a looked-up address in a typed function pointer.
template <class Function>
bool bindSymbol(Function& slot, const SymbolLookup& lookup, const char* name) {
    void* address = lookup(name);
    slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

// One library's table of bound functions, loaded once: later loads return
// the first outcome. A loaded library stays loaded until the process ends, so
// nothing that runs at exit can call into an unloaded library.
template <class Api>
class ApiLoader {
  public:
    using Binder = bool (*)(Api& table, const SymbolLookup& lookup);

    LoadResult load(std::span<const std::string> candidates, Binder bindAll) {
        if (!outcome_) {
            Api table;
            outcome_ = loadLibrary(
                candidates, [&](const SymbolLookup& lookup) { return bindAll(table, lookup); }, library_);
            if (*outcome_ == LoadResult::loaded) {
                api_ = table;
                library_.keepLoaded();
            }
        }
        return *outcome_;
    }
    bool loaded() const { return outcome_ == LoadResult::loaded; }
    const Api& api() const { return api_; }

  private:
    Api api_{};
    SharedLibrary library_;
    std::optional<LoadResult> outcome_;
};

}  // namespace platform

// Helpers for the function tables: a list macro X(name) per library declares
// one typed pointer per function and binds each by its own name.
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name, not an expression.
#define PLATFORM_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
#define PLATFORM_BIND_FUNCTION(name) \
    if (!::platform::bindSymbol(table.name, lookup, #name)) return false;
