// The puppet library's clock: a time source (the game installs its frame
// clock) advanced once per frame; the physics drivers step by its delta. Per
// thread. Depends on the standard library only.
#pragma once

#include <functional>

namespace ombrel {

using TimeSource = std::function<double()>;

void setTimeSource(TimeSource source);
// current = source(); delta = current - last; last = current. The clock
// starts at zero, so the first delta is the source's whole value. Raises
// when no time source is set.
void updateClock();
double currentTime();
double deltaTime();
double lastTime();

}  // namespace ombrel
