/*
 * Keeps one sink for the whole program in a function-local static, built on first use, so warnings
 * raised during static initialisation work too.
 */
#include "ombrel/warning.hpp"

#include <cstdio>
#include <utility>

namespace ombrel {

namespace {

WarningSink& sink() {
    static WarningSink installed;
    return installed;
}

}  // namespace

void setWarningSink(WarningSink newSink) { sink() = std::move(newSink); }

void warn(const std::string& message) {
    if (sink()) {
        sink()(message);
        return;
    }
    std::fprintf(stderr, "[Ombrel] warning: %s\n", message.c_str());
}

}  // namespace ombrel
