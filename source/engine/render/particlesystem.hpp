// Particles drawn as textured point sprites with the particle program. The
// module keeps what every particle system shares, made once by engine
// start-up (a vertex array, the particle program with its uniform locations,
// and a 2D camera); each ParticleSystem owns its vertex buffer and texture,
// and takes its behaviour from two callbacks: one shapes each new particle,
// the other changes every live particle on each update. Depends on the
// shader, texture, camera and OpenGL object modules.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>

#include "engine/math/camera.hpp"
#include "platform/gl_object.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "omath/linalg.hpp"

namespace engine {

struct ParticleDrawing {
    platform::VertexArray vao;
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

// Fields a spawn leaves unset stay NaN (the math library's unset value).
struct Particle {
    omath::vec2 position;
    omath::vec2 velocity;
    float scale = std::numeric_limits<float>::quiet_NaN();
    omath::vec4 color;
    // Remaining life; the particle is alive while it is finite and above 0.
    float life = std::numeric_limits<float>::quiet_NaN();
};
static_assert(sizeof(Particle) == 40);

// The particle program's vertex: attribute 0 position, 1 colour, 2 scale.
struct ParticleVertex {
    omath::vec2 position;
    omath::vec4 color;
    float scale = 1;
};
static_assert(sizeof(ParticleVertex) == 28);

class ParticleSystem {
  public:
    static constexpr std::size_t capacity = 10000;
    // Life taken from every particle per update, whatever the frame's length.
    static constexpr double lifeStep = 0.016;

    using Callback = std::function<void(Particle&)>;

    // About 680 KB of particles and vertices live inside the object: make it
    // on the heap. Needs the particle drawing objects; both callbacks are
    // required (the spawn callback gives the velocity and colour).
    ParticleSystem(Texture texture, Callback spawnCallback, Callback updateCallback);
    virtual ~ParticleSystem() = default;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    virtual std::size_t count() const { return count_; }
    // Ages every live particle by one step, moves it by its velocity, runs the
    // update callback on it, then drops the particles whose life ran out.
    virtual void update();
    // Nothing when no particle is alive. The program defaults to the particle
    // program, the camera to the shared particle camera; blending is left as
    // it is and depth testing is on afterwards.
    virtual void draw(const Shader* program = nullptr, const Camera2D* camera = nullptr);
    // Up to n new particles at the position with scale 1 and the set
    // lifetime, each shaped by the spawn callback; none beyond the capacity.
    virtual void spawn(omath::vec2 position, std::size_t n);
    virtual void clear();

    float lifetime() const { return lifetime_; }
    void setLifetime(float lifetime) { lifetime_ = lifetime; }
    // Point size in viewport pixels (not target units) = this × the particle's scale.
    float particleSize() const { return particleSize_; }
    void setParticleSize(float size) { particleSize_ = size; }

    // The live particles, longest life first, and their vertices as uploaded.
    std::span<const Particle> particles() const { return {particles_.data(), count_}; }
    std::span<const ParticleVertex> vertices() const { return {vertices_.data(), count_}; }
    const Texture& texture() const { return texture_; }
    GLuint vertexBuffer() const { return vbo_.name(); }

  private:
    void sortAndUpload();

    platform::BufferObject vbo_;
    Texture texture_;
    std::array<Particle, capacity> particles_;
    std::array<ParticleVertex, capacity> vertices_;
    std::size_t count_ = 0;
    Callback updateCallback_;
    Callback spawnCallback_;
    float lifetime_ = 1.0f;
    float particleSize_ = 0.0f;
};

}  // namespace engine
