/*
 * Simulates a fixed pool of particles in memory and draws them as points with one call. Both spawn
 * and update finish in sortAndUpload, which packs the live particles at the front, sets the count
 * and rewrites the vertex buffer; draw then relies on that count and buffer. The vertex array,
 * default program and default camera are shared by all systems, so createParticleDrawing has to
 * run before the first system is constructed.
 */
#include "engine/render/particlesystem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/core/error.hpp"
#include "engine/core/slot.hpp"

namespace engine {

namespace {

Slot<ParticleDrawing>& drawingSlot() {
    static Slot<ParticleDrawing> slot;
    return slot;
}

bool alive(const Particle& particle) { return std::isfinite(particle.life) && particle.life > 0; }

// Strict, as the sort requires, so equal lives count as equivalent and the stable sort keeps their
// order. A NaN life would break that ordering, which is why dead particles are removed first.
bool longerLived(const Particle& a, const Particle& b) { return a.life > b.life; }

// While a buffer is bound, OpenGL takes the pointer argument of an attribute as a byte offset into
// that buffer.
const void* attributeOffset(std::size_t bytes) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

}  // namespace

void createParticleDrawing() {
    platform::VertexArray vao = platform::VertexArray::generate();
    Shader shader(particleVertexSource, particleFragmentSource);
    // The locations are fetched once here, before the shader is moved away, and kept beside it so
    // that draw need not ask for them each time.
    const GLint vp = shader.getUniformLocation("vp");
    const GLint size = shader.getUniformLocation("size");
    drawingSlot().emplace(ParticleDrawing{std::move(vao), std::move(shader), Camera2D{}, vp, size});
}

ParticleDrawing& particleDrawing() { return drawingSlot().get("particle drawing"); }

bool hasParticleDrawing() { return drawingSlot().has(); }

void destroyParticleDrawing() { drawingSlot().reset(); }

ParticleSystem::ParticleSystem(Texture texture, Callback spawnCallback, Callback updateCallback)
    : texture_(std::move(texture)),
      updateCallback_(std::move(updateCallback)),
      spawnCallback_(std::move(spawnCallback)) {
    // Refused here because spawn and update call them without testing.
    if (!spawnCallback_ || !updateCallback_) {
        throw EngineError("A particle system needs both a spawn and an update callback");
    }
    const ParticleDrawing& drawing = particleDrawing();
    // Lives start at 0: every slot is free.
    for (Particle& particle : particles_) particle.life = 0;
    vbo_ = platform::BufferObject::generate();
    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(drawing.vao.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    // Allocates room for the full pool once; sortAndUpload afterwards replaces only the front of
    // it.
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(vertices_)), vertices_.data(),
                    GL_DYNAMIC_DRAW);
}

void ParticleSystem::spawn(omath::vec2 position, std::size_t n) {
    // The count stays fixed during the loop, so count_ + i is the next free slot. Particles beyond
    // the capacity are dropped silently: with two free slots, a request for five makes two.
    for (std::size_t i = 0; i < n && count_ + i < capacity; ++i) {
        Particle particle;
        particle.position = position;
        particle.scale = 1;
        particle.life = lifetime_;
        // Runs after the defaults are set, so it may replace any of them. A particle left with a
        // life of zero or less is discarded by the sort below and never drawn.
        spawnCallback_(particle);
        particles_[count_ + i] = particle;
    }
    sortAndUpload();
}

void ParticleSystem::update() {
    for (std::size_t i = 0; i < count_; ++i) {
        Particle& particle = particles_[i];
        // Life and position advance by a fixed step per call and not by elapsed time, so the speed
        // of the effect follows how often update is called.
        particle.life = static_cast<float>(static_cast<double>(particle.life) - lifeStep);
        particle.position += particle.velocity;
        // Comes last and sees the new life and position. A particle whose life has just run out is
        // still passed in, and the callback can keep it by raising its life.
        updateCallback_(particle);
    }
    sortAndUpload();
}

void ParticleSystem::clear() {
    // Resetting the count alone would not do: sortAndUpload scans the whole pool and would bring
    // the old particles back. Nothing is uploaded, since draw returns at once when the count is 0.
    for (Particle& particle : particles_) particle.life = 0;
    count_ = 0;
}

// The live particles move to the front, keeping their order, and are sorted
// by life, longest first. A life that is not a finite number counts as dead:
// sorted to the front it would hide every live particle behind it for good.
// The vertices are written from the sorted particles, so what is uploaded
// is exactly the live set.
void ParticleSystem::sortAndUpload() {
    std::size_t live = 0;
    // Scans the whole pool because spawn writes behind the current count. The number of live ones
    // never exceeds i, so a swap only moves dead particles back: lives 3, 0, 2 become 3, 2, 0 with
    // two live.
    for (std::size_t i = 0; i < capacity; ++i) {
        if (alive(particles_[i])) std::swap(particles_[live++], particles_[i]);
    }
    const auto end = particles_.begin() + static_cast<std::ptrdiff_t>(live);
    // When all lives shrink by the same step their order holds and the sort is skipped. New
    // particles or a callback that changes lives can make it necessary.
    if (!std::is_sorted(particles_.begin(), end, longerLived)) {
        std::stable_sort(particles_.begin(), end, longerLived);
    }
    count_ = live;
    for (std::size_t i = 0; i < count_; ++i) {
        const Particle& particle = particles_[i];
        vertices_[i] = ParticleVertex{particle.position, particle.color, particle.scale};
    }
    const platform::GlApi& gl = platform::gl();
    gl.glBindVertexArray(particleDrawing().vao.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count_ * sizeof(ParticleVertex)),
                       vertices_.data());
}

void ParticleSystem::draw(const Shader* program, const Camera2D* camera) {
    if (count_ == 0) return;
    const ParticleDrawing& drawing = particleDrawing();
    // A null program or camera stands for the shared one. A program passed in is expected to have
    // the uniforms "vp" and "size", which are looked up on every draw.
    if (program == nullptr) program = &drawing.shader;
    if (camera == nullptr) camera = &drawing.camera;
    // Another program has its own uniform locations.
    const bool own = program == &drawing.shader;
    const GLint vpLocation = own ? drawing.vpLocation : program->getUniformLocation("vp");
    const GLint sizeLocation = own ? drawing.sizeLocation : program->getUniformLocation("size");

    const platform::GlApi& gl = platform::gl();
    gl.glDisable(GL_DEPTH_TEST);
    // Core profiles always rasterise points as sprites; only the size written
    // by the program needs turning on.
    gl.glEnable(GL_PROGRAM_POINT_SIZE);
    gl.glBindVertexArray(drawing.vao.name());
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_.name());
    constexpr auto stride = static_cast<GLsizei>(sizeof(ParticleVertex));
    // Described again on every draw because the vertex array is shared: it may still point at the
    // buffer of the system drawn before.
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                             attributeOffset(offsetof(ParticleVertex, position)));
    gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                             attributeOffset(offsetof(ParticleVertex, color)));
    gl.glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                             attributeOffset(offsetof(ParticleVertex, scale)));
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        gl.glEnableVertexAttribArray(attribute);
    }
    program->use();
    program->setUniform(vpLocation, camera->matrix());
    program->setUniform(sizeLocation, particleSize_);
    texture_.bind(0);
    // One point per particle, longest life first. With depth testing off, those nearest their end
    // are painted over the others.
    gl.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count_));
    // Leaves the shared vertex array without enabled attributes, then turns point size off and
    // depth testing on. Blending is not set in this method, so the caller's blend state applies.
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        gl.glDisableVertexAttribArray(attribute);
    }
    gl.glDisable(GL_PROGRAM_POINT_SIZE);
    gl.glEnable(GL_DEPTH_TEST);
}

}  // namespace engine
