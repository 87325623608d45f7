#include "engine/render/particlesystem.hpp"

#include <utility>

#include "engine/core/slot.hpp"

namespace engine {

namespace {

Slot<ParticleDrawing>& drawingSlot() {
    static Slot<ParticleDrawing> slot;
    return slot;
}

}  // namespace

void createParticleDrawing() {
    VertexArray vao = VertexArray::generate();
    Shader shader(particleVertexSource, particleFragmentSource);
    const GLint vp = shader.getUniformLocation("vp");
    const GLint size = shader.getUniformLocation("size");
    drawingSlot().emplace(ParticleDrawing{std::move(vao), std::move(shader), Camera2D{}, vp, size});
}

ParticleDrawing& particleDrawing() { return drawingSlot().get("particle drawing"); }

bool hasParticleDrawing() { return drawingSlot().has(); }

void destroyParticleDrawing() { drawingSlot().reset(); }

}  // namespace engine
