#include "platform/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/windows_api.hpp"

namespace {

void sayGoodbye() { std::fputs("exit handlers ran\n", stderr); }

// What ends the program from outside once the console is prepared: on Linux
// SIGINT keeps its default action; on Windows the console delivers Ctrl+C as
// it always does, on a new thread at the system's CtrlRoutine, and the
// program ends there with the status Windows gives an interrupted program.
// Either way no exit handler or destructor runs on the way out.
void interruptAsTheSystemDoes() {
#ifdef _WIN32
    using Routine = DWORD(WINAPI*)(void*);
    const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    const auto routine =
        reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(kernel, "CtrlRoutine")));
    if (routine == nullptr) std::abort();
    const HANDLE thread = CreateThread(nullptr, 0, routine, nullptr /* CTRL_C_EVENT */, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
#else
    std::raise(SIGINT);
#endif
    // Not reached when the interrupt ended the program.
    std::exit(0);
}

bool endedByInterrupt(int status) {
#ifdef _WIN32
    return static_cast<DWORD>(status) == static_cast<DWORD>(STATUS_CONTROL_C_EXIT);
#else
    return testing::KilledBySignal(SIGINT)(status);
#endif
}

TEST(Console, AnInterruptEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::prepareConsole();
            std::atexit(sayGoodbye);
            interruptAsTheSystemDoes();
        },
        endedByInterrupt, testing::Not(testing::HasSubstr("exit handlers ran")));
}

}  // namespace
