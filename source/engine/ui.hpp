// The widget layer's entry: a tree of named widgets placed relative to their
// parents (engine.ui.widget) and the widgets built on it, such as the text
// label (engine.ui.widgets.label). Nothing in the game creates widgets;
// games built on the engine may. The layer logs under the tag "UI".
#pragma once

#include <string_view>

namespace engine {

class UI {
  public:
    static constexpr std::string_view logTag = "UI";
};

}  // namespace engine
