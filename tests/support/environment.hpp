// Setting an environment variable of the test process, on both systems.
// (Under Wine, libraries of the host such as Mesa never see it: they read
// the environment the process was started with.)
#pragma once

#include <cstdlib>

namespace testing_support {

inline void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

}  // namespace testing_support
