/*
 * Runs Controller and ControllerInstance against joysticks that SDL simulates, so hot-plugging,
 * input and rumble are tested without hardware. The fixture owns the virtual devices;
 * deliverEvents() drains SDL's queue into Controller::handleEvent, and the tests then read the
 * list from Controller::controllers(). Plugging, unplugging or moving a device therefore has to be
 * followed by deliverEvents() before the list or the readings are expected to change. Rumble goes
 * the other way: the instance asks SDL, SDL calls the device's callback, and the callback appends
 * to the fixture's rumbles. The controller list is shared by the whole process, so a test must
 * leave it empty.
 */
#include "engine/input/controller.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error.hpp"
#include "support/gl_context.hpp"
#include "support/sdl_test_api.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using engine::Controller;
using engine::ControllerInstance;
using testing_support::sdlTestApi;

// The strengths the devices' rumble motors were asked for, in order.
using RumbleRequests = std::vector<std::pair<Uint16, Uint16>>;

enum class Motors { none, present };

// A device plugged in through SDL until unplug() or destruction: a game
// controller with every button and axis, or a plain joystick. SDL announces
// it and its removal with the events of a real device, and its input shows
// at the next event pump, as a real device's does.
class VirtualDevice {
  public:
    // With Motors::none the Rumble callback stays null, which is how SDL learns that the device
    // cannot rumble.
    VirtualDevice(SDL_JoystickType type, Motors motors, RumbleRequests& rumbles) {
        SDL_VirtualJoystickDesc description{};
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = static_cast<Uint16>(type);
        description.naxes = SDL_CONTROLLER_AXIS_MAX;
        description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        if (motors == Motors::present) {
            // SDL takes a plain function pointer, so the lambda can capture nothing; the vector
            // reaches it through userdata instead.
            description.userdata = &rumbles;
            description.Rumble = [](void* userdata, Uint16 low, Uint16 high) {
                static_cast<RumbleRequests*>(userdata)->emplace_back(low, high);
                // Zero tells SDL that the request succeeded.
                return 0;
            };
        }
        pluggedIndex_ = sdlTestApi().SDL_JoystickAttachVirtualEx(&description);
        if (pluggedIndex_ < 0) {
            throw std::runtime_error(std::string("no virtual device: ") + platform::sdl().SDL_GetError());
        }
        // The instance id stays the same while the device is connected, whereas the index shifts,
        // so the id is what later lookups go by.
        id_ = sdlTestApi().SDL_JoystickGetDeviceInstanceID(pluggedIndex_);
    }
    ~VirtualDevice() { unplug(); }
    // A copy would detach the same device a second time from its own destructor.
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    SDL_JoystickID id() const { return id_; }
    // The device index SDL gave it when it was plugged in.
    int pluggedIndex() const { return pluggedIndex_; }
    // Its device index now: the devices after an unplugged one move up.
    int index() const {
        // SDL gives no direct way from an instance id back to an index, so the current devices are
        // searched; -1 means the device is gone.
        for (int device = 0; device < sdlTestApi().SDL_NumJoysticks(); ++device) {
            if (sdlTestApi().SDL_JoystickGetDeviceInstanceID(device) == id_) return device;
        }
        return -1;
    }

    // May be called more than once: the flag turns the destructor's call into a no-op after a test
    // has unplugged the device itself. The index is looked up at this moment because it may have
    // moved. Of two devices at 0 and 1, the second is detached at 0 once the first has gone.
    void unplug() {
        if (plugged_) sdlTestApi().SDL_JoystickDetachVirtual(index());
        plugged_ = false;
    }
    // These need the device opened, by a ControllerInstance.
    void press(SDL_GameControllerButton button) {
        check(sdlTestApi().SDL_JoystickSetVirtualButton(joystick(), button, SDL_PRESSED));
    }
    void move(SDL_GameControllerAxis axis, Sint16 value) {
        check(sdlTestApi().SDL_JoystickSetVirtualAxis(joystick(), axis, value));
    }

  private:
    // Finds a joystick that is already open and does not open one. Without an open device the
    // result is null, SDL's setters then return an error, and check() throws.
    SDL_Joystick* joystick() const { return sdlTestApi().SDL_JoystickFromInstanceID(id_); }
    static void check(int result) {
        if (result != 0) throw std::runtime_error(platform::sdl().SDL_GetError());
    }

    int pluggedIndex_ = -1;
    SDL_JoystickID id_ = -1;
    // Can start as true because a failed attach throws from the constructor, and then no
    // destructor runs.
    bool plugged_ = true;
};

// SDL gives the field two meanings: a device index in an ADDED event and an instance id in a
// REMOVED one. Callers must pass the matching kind.
SDL_Event deviceEvent(Uint32 type, Sint32 which) {
    SDL_Event event{};
    event.type = type;
    event.cdevice.which = which;
    return event;
}

class Controllers : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::startSdlVideo();
        platform::sdl().SDL_Init(SDL_INIT_GAMECONTROLLER);
    }
    void TearDown() override {
        // Destroying the devices only queues their removal events, so these must be delivered
        // before the list can be checked. Anything left in it would leak into the next test.
        devices_.clear();
        deliverEvents();
        EXPECT_TRUE(Controller::controllers().empty()) << "an unplugged controller stayed in the list";
    }

    VirtualDevice& plug(SDL_JoystickType type, Motors motors = Motors::present) {
        devices_.push_back(std::make_unique<VirtualDevice>(type, motors, rumbles));
        return *devices_.back();
    }
    VirtualDevice& plugController(Motors motors = Motors::present) {
        return plug(SDL_JOYSTICK_TYPE_GAMECONTROLLER, motors);
    }
    // Hands every waiting event to the controllers, as the game loop does.
    static void deliverEvents() {
        SDL_Event event;
        while (platform::sdl().SDL_PollEvent(&event) != 0) Controller::handleEvent(event);
    }

    // Outlives the devices, which report to it until they are closed.
    RumbleRequests rumbles;

  private:
    // Held by pointer so that the references returned by plug() survive the vector growing.
    // Declared after rumbles, so the devices are destroyed before it.
    std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

TEST_F(Controllers, ADeviceThatIsNotAControllerIsRefused) {
    const VirtualDevice& joystick = plug(SDL_JOYSTICK_TYPE_UNKNOWN);
    // Two ways to be refused: an index with no device behind it, and a real joystick that SDL does
    // not treat as a game controller. Both give the same message.
    for (const int device : {7, joystick.index()}) {
        SCOPED_TRACE(device);
        try {
            ControllerInstance controller(device);
            FAIL() << "device " << device << " is not a controller";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), "Input device was not a controller");
        }
    }
}

TEST_F(Controllers, PluggedControllersStayInArrivalOrderUntilTheirOwnRemoval) {
    // One plug and unplug first, so that no instance id equals its device index.
    plugController().unplug();
    deliverEvents();
    VirtualDevice& first = plugController();
    const VirtualDevice& second = plugController();
    deliverEvents();
    // A reference to the live list, not a copy, so the checks after the unplugging see the
    // removal.
    const auto& controllers = Controller::controllers();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]->deviceIndex(), first.pluggedIndex());
    EXPECT_EQ(controllers[0]->instanceId(), first.id());
    EXPECT_EQ(controllers[1]->deviceIndex(), second.pluggedIndex());
    EXPECT_EQ(controllers[1]->instanceId(), second.id());
    EXPECT_TRUE(controllers[0]->isAttached());

    first.unplug();
    // The instance notices the loss at once, but stays in the list until the removal event is
    // handled.
    EXPECT_FALSE(controllers[0]->isAttached());
    deliverEvents();
    ASSERT_EQ(controllers.size(), 1u);
    // The remaining controller moves to the front of the list yet still reports the index it was
    // plugged in at, although SDL has since moved it up.
    EXPECT_EQ(controllers[0]->deviceIndex(), second.pluggedIndex());
    EXPECT_EQ(controllers[0]->instanceId(), second.id());
}

TEST_F(Controllers, HotPlugEventsForOtherDevicesChangeNothing) {
    const VirtualDevice& controller = plugController();
    VirtualDevice& joystick = plug(SDL_JOYSTICK_TYPE_UNKNOWN);
    deliverEvents();
    const auto& controllers = Controller::controllers();
    ASSERT_EQ(controllers.size(), 1u);

    SDL_Event keyDown{};
    keyDown.type = SDL_KEYDOWN;
    // Each event must be ignored for its own reason: a joystick that is no controller, an index
    // without a device, the removal of an id that is not in the list, and an event that has
    // nothing to do with devices.
    const SDL_Event others[] = {
        deviceEvent(SDL_CONTROLLERDEVICEADDED, joystick.index()),
        deviceEvent(SDL_CONTROLLERDEVICEADDED, 7),
        deviceEvent(SDL_CONTROLLERDEVICEREMOVED, joystick.id()),
        keyDown,
    };
    for (const SDL_Event& event : others) Controller::handleEvent(event);
    joystick.unplug();
    deliverEvents();
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0]->instanceId(), controller.id());
}

TEST_F(Controllers, ButtonsAndAxesReadTheDevice) {
    VirtualDevice& device = plugController();
    deliverEvents();
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const ControllerInstance& controller = *Controller::controllers()[0];
    EXPECT_EQ(controller.getType(), SDL_CONTROLLER_TYPE_VIRTUAL);
    EXPECT_FALSE(controller.getButton(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(controller.leftX(), 0.0f);
    EXPECT_EQ(controller.leftTrigger(), 0.0f);

    // SDL spreads a trigger's raw range over 0 to 32767; the ends map exactly.
    struct AxisCase {
        SDL_GameControllerAxis axis;
        Sint16 raw;
        Sint16 controllerValue;
        // A pointer to the accessor lets one loop compare every axis with its own reader, which
        // would expose two swapped axes.
        float (ControllerInstance::*read)() const;
    };
    const AxisCase axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, -32768, &ControllerInstance::leftX},
        {SDL_CONTROLLER_AXIS_LEFTY, 16384, 16384, &ControllerInstance::leftY},
        {SDL_CONTROLLER_AXIS_RIGHTX, -16384, -16384, &ControllerInstance::rightX},
        {SDL_CONTROLLER_AXIS_RIGHTY, 8192, 8192, &ControllerInstance::rightY},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768, 0, &ControllerInstance::leftTrigger},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 32767, &ControllerInstance::rightTrigger},
    };
    // All input is set before a single delivery, so the values must show up together and none may
    // overwrite another.
    for (const AxisCase& axis : axes) device.move(axis.axis, axis.raw);
    device.press(SDL_CONTROLLER_BUTTON_B);
    device.press(SDL_CONTROLLER_BUTTON_DPAD_UP);
    deliverEvents();

    EXPECT_TRUE(controller.getButton(SDL_CONTROLLER_BUTTON_B));
    EXPECT_TRUE(controller.getButton(SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_FALSE(controller.getButton(SDL_CONTROLLER_BUTTON_A));
    for (const AxisCase& axis : axes) {
        SCOPED_TRACE(axis.axis);
        EXPECT_FLOAT_EQ((controller.*axis.read)(), static_cast<float>(axis.controllerValue) / 32767.0f);
    }
    // The negative end is not clamped: -32768 / 32767 is about -1.00003, so callers can see a
    // value slightly below -1.
    EXPECT_LT(controller.leftX(), -1.0f);
}

TEST_F(Controllers, RumbleAsksTheMotorsForBothStrengths) {
    plugController(Motors::present);
    plugController(Motors::none);
    deliverEvents();
    ASSERT_EQ(Controller::controllers().size(), 2u);
    // The list keeps arrival order, so the first entry is the device with motors.
    ControllerInstance& withMotors = *Controller::controllers()[0];
    ControllerInstance& withoutMotors = *Controller::controllers()[1];

    EXPECT_TRUE(withMotors.rumble(1000, 2000, 200));
    // Calling back() on an empty vector is undefined, hence the fatal check first.
    ASSERT_FALSE(rumbles.empty());
    EXPECT_EQ(rumbles.back(), std::make_pair(Uint16{1000}, Uint16{2000}));
    // One strength goes to both motors, so 3000 must arrive as the pair (3000, 3000).
    EXPECT_TRUE(withMotors.rumbleBoth(3000, 200));
    EXPECT_EQ(rumbles.back(), std::make_pair(Uint16{3000}, Uint16{3000}));
    EXPECT_FALSE(withoutMotors.rumble(1000, 2000, 200));
    EXPECT_FALSE(withoutMotors.rumbleBoth(1000, 200));
}

}  // namespace
