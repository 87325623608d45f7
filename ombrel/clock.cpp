/*
 * Keeps one clock per thread: updateClock samples the installed source, and the getters return
 * what that sample left until the next call.
 */
#include "ombrel/clock.hpp"

#include "ombrel/error.hpp"

namespace ombrel {

namespace {

struct Clock {
    TimeSource source;
    double current = 0;
    double last = 0;
    double delta = 0;
};

Clock& clock() {
    thread_local Clock state;
    return state;
}

}  // namespace

void setTimeSource(TimeSource source) { clock().source = std::move(source); }

void updateClock() {
    Clock& c = clock();
    if (!c.source) throw Error("The puppet clock has no time source: call setTimeSource first");
    c.current = c.source();
    // Has to run before last is overwritten: readings of 2.0 then 2.5 give a delta of 0.5.
    c.delta = c.current - c.last;
    c.last = c.current;
}

double currentTime() { return clock().current; }
double deltaTime() { return clock().delta; }
double lastTime() { return clock().last; }

}  // namespace ombrel
