// A puppet's frames allocate nothing once they have run a few times: every
// global operator new of this program is counted while Puppet::update and
// Puppet::draw run, over 100 frames of a puppet with a node of every kind and
// bindings of every kind (tests/ombrel/fixtures/every_kind_puppet.json). The
// GL driver's own allocations go through malloc and are not counted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#include <unistd.h>
#define OMBREL_ALLOCATION_BACKTRACE 1
#endif

#include <cmath>

#include "ombrel/clock.hpp"
#include "ombrel/core/nodes/drawable.hpp"
#include "ombrel/core/param.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"
#include "support/puppet_render.hpp"

OM_TEST_NEEDS(gl);

namespace {

// Only the main thread's allocations while `counting` is set are counted; the
// first one's call stack is kept for the failure message.
struct AllocationCounter {
    bool counting = false;
    std::size_t count = 0;
    std::size_t firstSize = 0;
#ifdef OMBREL_ALLOCATION_BACKTRACE
    void* firstStack[48] = {};
    int firstDepth = 0;
#endif
};

thread_local AllocationCounter counter;

void count(std::size_t size) {
    if (!counter.counting || counter.count++ != 0) return;
    counter.firstSize = size;
#ifdef OMBREL_ALLOCATION_BACKTRACE
    counter.firstDepth = backtrace(counter.firstStack, 48);
#endif
}

void* allocate(std::size_t size) noexcept {
    count(size);
    return std::malloc(size != 0 ? size : 1);
}

// malloc's block with the aligned block inside it, the block's start kept
// just before the aligned one.
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    count(size);
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    void* block = std::malloc(size + align + sizeof(void*));
    if (block == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    auto* aligned = reinterpret_cast<void**>((start + align - 1) / align * align);
    aligned[-1] = block;
    return aligned;
}

void releaseAligned(void* aligned) noexcept {
    if (aligned != nullptr) std::free(static_cast<void**>(aligned)[-1]);
}

template <class Block>
Block* orThrow(Block* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

class CountedAllocations {
  public:
    CountedAllocations() {
        counter.count = 0;
        counter.counting = true;
    }
    ~CountedAllocations() { counter.counting = false; }
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

// backtrace loads what it needs at its first call: made once before counting begins.
void prepareBacktrace() {
#ifdef OMBREL_ALLOCATION_BACKTRACE
    void* frames[4];
    static_cast<void>(backtrace(frames, 4));
#endif
}

void printFirstStack() {
#ifdef OMBREL_ALLOCATION_BACKTRACE
    backtrace_symbols_fd(counter.firstStack, counter.firstDepth, STDERR_FILENO);
#endif
}

}  // namespace

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return orThrow(allocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { releaseAligned(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(block);
}

namespace {

using testing_support::PuppetRenderTest;

class PuppetAllocationTest : public PuppetRenderTest {
  protected:
    void SetUp() override {
        PuppetRenderTest::SetUp();
        prepareBacktrace();
        ombrel::setTimeSource([this] { return now_; });
        puppet_ = testing_support::loadFixturePuppet("every_kind_puppet.json",
                                                     {"quad_2x2.png", "green_1x1.png", "layer_lower_1x1.png",
                                                      "layer_upper_1x1.png", "glow_1x1.png", "bump_1x1.png"});
    }
    void TearDown() override {
        puppet_.reset();
        PuppetRenderTest::TearDown();
    }

    // One frame as the game runs it: the clock advances, the puppet is
    // updated and drawn, then the parameters not driven by physics get new
    // values (the runtime writes them after the update). Only the update and
    // the draw are counted.
    void frame() {
        now_ += 1.0 / 60.0;
        ombrel::updateClock();
        ombrel::beginScene();
        {
            const CountedAllocations counted;
            puppet_->update();
            puppet_->draw();
        }
        frameAllocations_ = counter.count;
        ombrel::endScene();
        ++frames_;
        for (std::size_t p = 0; p < puppet_->parameters.size(); ++p) {
            ombrel::Parameter& parameter = *puppet_->parameters[p];
            if (puppet_->drivenParameters.contains(&parameter)) continue;
            const double t = frames_ * 0.13 + static_cast<double>(p);
            parameter.value = omath::vec2(static_cast<float>(0.5 + 0.5 * std::sin(t)),
                                          static_cast<float>(0.5 + 0.5 * std::cos(1.7 * t)));
        }
    }

    std::unique_ptr<ombrel::Puppet> puppet_;
    double now_ = 0;
    int frames_ = 0;
    std::size_t frameAllocations_ = 0;
};

TEST_F(PuppetAllocationTest, UpdateAndDrawAllocateNothingAfterTheFirstFrames) {
    ombrel::setViewportSize(64, 64);
    // The fixture reaches every path it is there for.
    ASSERT_EQ(puppet_->drivers.size(), 2u);
    ASSERT_EQ(puppet_->drivenParameters.size(), 2u);
    ombrel::Parameter& swing =
        *puppet_->parameters[static_cast<std::size_t>(puppet_->findParameterIndex("Hair:: Swing"))];

    // The first frames may size what they keep (and the driver compiles its shaders).
    for (int i = 0; i < 5; ++i) frame();
    const omath::vec2 swingBefore = swing.value;
    std::size_t allocations = 0;
    int firstAllocatingFrame = -1;
    for (int i = 0; i < 100; ++i) {
        frame();
        if (frameAllocations_ != 0 && firstAllocatingFrame < 0) {
            firstAllocatingFrame = frames_;
            printFirstStack();
        }
        allocations += frameAllocations_;
    }
    EXPECT_EQ(allocations, 0u) << "frame " << firstAllocatingFrame << " allocated first ("
                               << counter.firstSize << " bytes; its call stack is on standard error)";

    // The frames did move the puppet: physics drove its parameter, a mesh
    // group moved its child, the parts reached the scene.
    EXPECT_NE(swing.value, swingBefore);
    const auto* ribbon = dynamic_cast<const ombrel::Drawable*>(puppet_->findNode(51));
    ASSERT_NE(ribbon, nullptr);
    EXPECT_TRUE(std::any_of(ribbon->deformation.begin(), ribbon->deformation.end(),
                            [](const omath::vec2& d) { return d != omath::vec2(0, 0); }));
    const testing_support::Pixels scene = testing_support::sceneAlbedo();
    int covered = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) covered += scene.at(x, y).a != 0 ? 1 : 0;
    }
    EXPECT_GT(covered, 64 * 64 / 8);
}

}  // namespace
