// Warnings of the puppet library: problems in a puppet that it works around
// instead of failing the load (a malformed keyframe is skipped). The library
// has no logger of its own: the program installs a sink (the runtime sends
// them to its log under "Ombrel"); without one they go to standard error as
// "[Ombrel] warning: MESSAGE". Main thread, like the rest of the library.
#pragma once

#include <functional>
#include <string>

namespace ombrel {

using WarningSink = std::function<void(const std::string& message)>;

// An empty sink restores the default.
void setWarningSink(WarningSink sink);
void warn(const std::string& message);

}  // namespace ombrel
