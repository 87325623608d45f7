// What the fuzz targets share: a finding ends the run with its kind and
// what was seen, and a refusal of damaged input passes only when it carries
// a reason.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "platform/error.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* kind, const std::string& what) {
    std::fprintf(stderr, "fuzz finding (%s): %s\n", kind, what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool holds, const std::string& rule) {
    if (!holds) fail("broken rule", rule);
}

// Runs one reading of the input and returns the reason it was refused for,
// or nothing when it was read. An exception with a message is the answer the
// game gives damaged content; an allocation failure, a standard library range
// check or a refusal without a message means the input reached code that
// never checked it.
template <class Read>
std::string readRefusingDamage(Read&& read) {
    try {
        read();
        return {};
    } catch (const std::bad_alloc& error) {
        fail("budget", std::string("an allocation failure escaped: ") + error.what());
    } catch (const std::logic_error& error) {
        fail("unchecked input", std::string("a standard library check fired: ") + error.what());
    } catch (const platform::Error& error) {
        if (*error.what() == '\0') {
            fail("silent refusal", "an exception without a message, raised at " + error.describe());
        }
        return error.what();
    } catch (const std::exception& error) {
        if (*error.what() == '\0') {
            fail("silent refusal",
                 std::string("an exception without a message: ") + typeid(error).name());
        }
        return error.what();
    }
}

}  // namespace fuzz
