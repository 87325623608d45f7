#include "engine/input/controller.hpp"

#include <gtest/gtest.h>

#include "engine/core/error.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

class Controllers : public testing::Test {
protected:
    void SetUp() override {
        testing_support::startSdlVideo();
        platform::sdl().SDL_Init(SDL_INIT_GAMECONTROLLER);
    }
};

TEST_F(Controllers, ADeviceThatIsNotAControllerIsRefused) {
    try {
        engine::ControllerInstance controller(7);
        FAIL() << "no controller is attached here";
    } catch (const engine::EngineError& error) {
        EXPECT_STREQ(error.what(), "Input device was not a controller");
    }
}

TEST_F(Controllers, HotPlugEventsForOtherDevicesChangeNothing) {
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = 7;
    engine::Controller::handleEvent(added);
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 7;
    engine::Controller::handleEvent(removed);
    SDL_Event other{};
    other.type = SDL_KEYDOWN;
    engine::Controller::handleEvent(other);
    EXPECT_TRUE(engine::Controller::controllers().empty());
}

}  // namespace
