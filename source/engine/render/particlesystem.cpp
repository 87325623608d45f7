#include "engine/render/particlesystem.hpp"

#include <memory>

#include "engine/core/error.hpp"

namespace engine {

namespace {

std::unique_ptr<ParticleDrawing>& drawingSlot() {
    // Function-local so that it is destroyed before the OpenGL library is closed.
    static std::unique_ptr<ParticleDrawing> slot;
    return slot;
}

}  // namespace

void createParticleDrawing() {
    VertexArray vao = VertexArray::generate();
    Shader shader(particleVertexSource, particleFragmentSource);
    const GLint vp = shader.getUniformLocation("vp");
    const GLint size = shader.getUniformLocation("size");
    drawingSlot() = std::make_unique<ParticleDrawing>(
        ParticleDrawing{std::move(vao), std::move(shader), Camera2D{}, vp, size});
}

ParticleDrawing& particleDrawing() {
    if (!drawingSlot()) throw EngineError("The particle drawing objects do not exist yet");
    return *drawingSlot();
}

bool hasParticleDrawing() { return drawingSlot() != nullptr; }

void destroyParticleDrawing() { drawingSlot().reset(); }

}  // namespace engine
