// Connected game controllers, kept in step with SDL's hot-plug events, with
// their buttons, axes, triggers and rumble.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sdl.hpp"

namespace engine {

class ControllerInstance {
  public:
    // Throws when the device is not a game controller.
    explicit ControllerInstance(int deviceIndex);
    ~ControllerInstance();
    ControllerInstance(const ControllerInstance&) = delete;
    ControllerInstance& operator=(const ControllerInstance&) = delete;

    bool isAttached() const;
    SDL_GameControllerType getType() const;
    bool getButton(int button) const;
    // Axes in [-1.00003, 1]: the raw value divided by 32767.
    float leftX() const { return axis(SDL_CONTROLLER_AXIS_LEFTX); }
    float leftY() const { return axis(SDL_CONTROLLER_AXIS_LEFTY); }
    float rightX() const { return axis(SDL_CONTROLLER_AXIS_RIGHTX); }
    float rightY() const { return axis(SDL_CONTROLLER_AXIS_RIGHTY); }
    float leftTrigger() const { return axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT); }
    float rightTrigger() const { return axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT); }
    [[nodiscard]] bool rumble(std::uint16_t low, std::uint16_t high, std::uint32_t durationMs);
    [[nodiscard]] bool rumbleBoth(std::uint16_t strength, std::uint32_t durationMs);

    int deviceIndex() const { return deviceIndex_; }
    // SDL names a removed controller by its joystick instance id.
    SDL_JoystickID instanceId() const { return instanceId_; }

  private:
    float axis(SDL_GameControllerAxis which) const;

    SDL_GameController* handle_ = nullptr;
    int deviceIndex_ = 0;
    SDL_JoystickID instanceId_ = -1;
};

class Controller {
  public:
    static void handleEvent(const SDL_Event& event);
    // The open controllers in the order they were added.
    static const std::vector<std::unique_ptr<ControllerInstance>>& controllers();
};

}  // namespace engine
