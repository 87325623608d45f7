// A widget that shows one text in white with the default font at its own
// pixel size; its area is the measured text at the widget's absolute
// position, its bounds that area with a margin. Depends on the widget tree
// and the font module.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ui/widget.hpp"
#include "omath/linalg.hpp"

namespace engine {

class Label : public Widget {
  public:
    static constexpr float margin = 4;

    Label(std::string widgetName, std::string labelText, std::uint32_t pixelSize = 24);

    void onUpdate() override {}
    // Draws the text with the top-left corner of its line box at the corner
    // of the bounds (the margin up and left of the area), and flushes it.
    void draw() override;
    // The area grown by the margin on every side.
    omath::vec4 bounds() const override;
    // The absolute position and the measured text size, truncated to integers.
    omath::vec4i area() const override;

    // UTF-8.
    std::string text;
    std::uint32_t fontSize = 24;
};

}  // namespace engine
