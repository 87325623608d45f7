#include "engine/input/controller.hpp"

#include <algorithm>

#include "engine/core/error.hpp"

namespace engine {

namespace {

// Held by pointer because instances cannot be copied or moved; an instance also keeps its address
// when the vector grows.
std::vector<std::unique_ptr<ControllerInstance>> openControllers;

}  // namespace

ControllerInstance::ControllerInstance(int deviceIndex) : deviceIndex_(deviceIndex) {
    const platform::SdlApi& sdl = platform::sdl();
    if (sdl.SDL_IsGameController(deviceIndex) == SDL_FALSE) {
        throw EngineError("Input device was not a controller");
    }
    handle_ = sdl.SDL_GameControllerOpen(deviceIndex);
    // If opening failed, instanceId_ stays -1, which matches no removal event because SDL's ids
    // for real joysticks are not negative.
    if (handle_ != nullptr) {
        instanceId_ = sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(handle_));
    }
}

ControllerInstance::~ControllerInstance() {
    if (handle_ != nullptr) platform::sdl().SDL_GameControllerClose(handle_);
}

bool ControllerInstance::isAttached() const {
    return platform::sdl().SDL_GameControllerGetAttached(handle_) != SDL_FALSE;
}

SDL_GameControllerType ControllerInstance::getType() const {
    return platform::sdl().SDL_GameControllerGetType(handle_);
}

bool ControllerInstance::getButton(int button) const {
    return platform::sdl().SDL_GameControllerGetButton(handle_,
                                                       static_cast<SDL_GameControllerButton>(button)) != 0;
}

float ControllerInstance::axis(SDL_GameControllerAxis which) const {
    const Sint16 value = platform::sdl().SDL_GameControllerGetAxis(handle_, which);
    // Triggers rest at 0 and reach 32767, giving 0 to 1; sticks also use the negative half, so a
    // raw 16384 gives about 0.5.
    return static_cast<float>(value / 32767.0);
}

bool ControllerInstance::rumble(std::uint16_t low, std::uint16_t high, std::uint32_t durationMs) {
    // SDL returns 0 on success, so true means that the rumble was accepted.
    return platform::sdl().SDL_GameControllerRumble(handle_, low, high, durationMs) == 0;
}

bool ControllerInstance::rumbleBoth(std::uint16_t strength, std::uint32_t durationMs) {
    return rumble(strength, strength, durationMs);
}

void Controller::handleEvent(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        const int deviceIndex = event.cdevice.which;
        if (platform::sdl().SDL_IsGameController(deviceIndex) != SDL_FALSE) {
            openControllers.push_back(std::make_unique<ControllerInstance>(deviceIndex));
        }
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        const SDL_JoystickID removed = event.cdevice.which;
        const auto found =
            std::find_if(openControllers.begin(), openControllers.end(),
                         [removed](const auto& controller) { return controller->instanceId() == removed; });
        if (found != openControllers.end()) openControllers.erase(found);
    }
}

const std::vector<std::unique_ptr<ControllerInstance>>& Controller::controllers() { return openControllers; }

}  // namespace engine
