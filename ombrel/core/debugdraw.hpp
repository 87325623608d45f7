// Debug views of the puppet library: lines and round points drawn with the
// renderer's debug programs, vertex array and buffers, for looking at node
// axes, bounds and meshes. Like every puppet draw they go into the scene
// target between beginScene and endScene, onto the albedo channel only.
// Depends on the renderer.
#pragma once

#include <cstdint>
#include <span>

#include "omath/linalg.hpp"

namespace ombrel {

// One line per pair of `indices` into `points`, `width` pixels wide and
// smoothed, blended source-alpha over in colour and added in alpha. The
// blend factors are premultiplied over again afterwards.
void drawDebugLines(std::span<const omath::vec3> points, std::span<const std::uint16_t> indices,
                    const omath::mat4& mvp, const omath::vec4& color, float width);
// The four sides of `rect` = (min x, min y, max x, max y), as lines.
void drawDebugRect(const omath::vec4& rect, const omath::mat4& mvp, const omath::vec4& color, float width);
// Every point as a disc `size` pixels across, blended as the lines are.
void drawDebugPoints(std::span<const omath::vec3> points, const omath::mat4& mvp, const omath::vec4& color,
                     float size);

}  // namespace ombrel
