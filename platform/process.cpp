#include "platform/process.hpp"

#include <memory>

#include "platform/windows_api.hpp"

#ifdef _WIN32
#include <shellapi.h>
#endif

#ifdef _WIN32
#define PLATFORM_EXPORT __declspec(dllexport)
#else
#define PLATFORM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
PLATFORM_EXPORT unsigned long NvOptimusEnablement = 1;
PLATFORM_EXPORT int AmdPowerXpressRequestHighPerformance = 1;
}

namespace platform {

namespace {

#ifdef _WIN32
std::string utf8FromWide(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();
    return result;
}

// Runs on a thread of its own while the main thread may be anywhere in a
// frame: ending the process here, unlike returning to the default handler's
// ExitProcess, runs no destructor and no library's detach code against it.
BOOL WINAPI endOnInterrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
            return TRUE;
        default: return FALSE;
    }
}
#endif

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                             &LocalFree);
    if (wide) {
        std::vector<std::string> args;
        for (int i = 0; i < count; ++i) args.push_back(utf8FromWide(wide.get()[i]));
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

void prepareConsole() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(endOnInterrupt, TRUE);
#endif
}

}  // namespace platform
