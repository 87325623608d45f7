// The objects particle drawing uses, made once by engine start-up: a vertex
// array, the particle program with its uniform locations, and a 2D camera.
// Depends on the shader, camera and OpenGL object modules.
#pragma once

#include "engine/math/camera.hpp"
#include "engine/render/globject.hpp"
#include "engine/render/shader.hpp"

namespace engine {

struct ParticleDrawing {
    VertexArray vao;
    Shader shader;
    Camera2D camera;
    GLint vpLocation;
    GLint sizeLocation;
};

void createParticleDrawing();
ParticleDrawing& particleDrawing();
bool hasParticleDrawing();
// Releases its OpenGL objects; the context they were made in must be current.
void destroyParticleDrawing();

}  // namespace engine
