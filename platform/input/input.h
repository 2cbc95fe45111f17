// Keyboard and game-pad input, by physical key and raw pad button.
//
// Two ways in, as the game's input code expects:
//  - an input system object with keyboard and pad devices (create, data
//    format, cooperative level, acquire, poll, read state; pad axes ranged by
//    the caller), and
//  - plain calls: the keyboard state array, and pad 1 read with fixed axis
//    ranges 0..65535 and a 32-bit button mask.
// Keys are identified by scancode (the USB usage numbers below), i.e. by
// position on the keyboard whatever the layout, and the numpad keys report
// the same whatever NumLock says. Key state arrays are 256 bytes indexed by
// scancode, 0x80 meaning down.
//
// Backed by SDL2 (keyboard state and raw joystick). Tests install an
// InputSimulation, which replaces every device with the values it holds and
// can make each set-up step fail.
#pragma once
#include <cstdint>

namespace platform {

enum Scancode : uint8_t {
  ScanA = 4, ScanD = 7, ScanQ = 20, ScanR = 21, ScanS = 22, ScanX = 27, ScanZ = 29,
  ScanReturn = 40, ScanEscape = 41,
  ScanHome = 74,
  ScanRight = 79, ScanLeft = 80, ScanDown = 81, ScanUp = 82,
  ScanNumpad1 = 89, ScanNumpad2, ScanNumpad3, ScanNumpad4, ScanNumpad5, ScanNumpad6,
  ScanNumpad7, ScanNumpad8, ScanNumpad9,
  ScanKeypadEnter = 88,
  ScanLControl = 224, ScanLShift = 225, ScanRControl = 228, ScanRShift = 229,
};

constexpr int kKeyStateSize = 256;
constexpr uint8_t kKeyDown = 0x80;

enum InputResult : int32_t {
  InputOk = 0,
  InputFail = -1,
  InputLost = -2,         // the device was taken away; acquire it again
  InputNotAcquired = -3,
};

constexpr int kPadButtons = 128;

// One reading of a pad through the input system (axes in the range set by
// SetAxisRange, -1000..1000 by default; buttons 0x80 when pressed).
struct PadState {
  int32_t lX, lY, lZ;
  int32_t lRx, lRy, lRz;
  uint32_t pov;  // 0xffffffff centred
  uint8_t buttons[kPadButtons];
};

struct JoystickCaps {
  uint32_t flags;
  uint32_t axes;
  uint32_t buttons;
  uint32_t povs;
};

struct PadInfo {
  int index;           // pad number (0 first)
  char name[64];
};

struct AxisInfo {
  uint32_t id;         // pass to SetAxisRange
  uint32_t number;     // 0 x, 1 y, 2 z, 3 rx, 4 ry, 5 rz
};

enum class InputDataFormat : uint32_t { Keyboard = 1, Pad };

enum CooperativeFlags : uint32_t {
  CoopExclusive = 0x1,
  CoopNonExclusive = 0x2,
  CoopForeground = 0x4,
  CoopBackground = 0x8,
  CoopNoWinKey = 0x10,
};

class KeyboardDevice;
class JoystickDevice;

class InputSystem {
 public:
  static InputResult Create(InputSystem** out);
  void Release();

  InputResult CreateKeyboard(KeyboardDevice** out);
  // Calls found for every attached pad in order until it returns false.
  InputResult EnumeratePads(bool (*found)(const PadInfo* info, void* user), void* user);
  InputResult CreatePad(int index, JoystickDevice** out);

 private:
  InputSystem() = default;
};

// What keyboards and pads share; the two kinds below add nothing but their
// type.
class InputDevice {
 public:
  void Release();

  InputResult SetDataFormat(InputDataFormat format);
  InputResult SetCooperativeLevel(void* window, uint32_t flags);
  InputResult Acquire();
  InputResult Unacquire();
  InputResult Poll();  // pads; keyboards always succeed
  // Keyboard: 256 bytes by scancode.
  InputResult GetKeyboardState(uint8_t keys[kKeyStateSize]);
  InputResult GetPadState(PadState* out);
  InputResult GetCapabilities(JoystickCaps* out);
  // Calls found for every axis until it returns false.
  InputResult EnumerateAxes(bool (*found)(const AxisInfo* info, void* user), void* user);
  InputResult SetAxisRange(uint32_t axisId, int32_t minimum, int32_t maximum);

 protected:
  friend class InputSystem;
  InputDevice() = default;
  bool m_bPad = false;
  int m_nIndex = -1;
  void* m_pJoystick = nullptr;  // SDL_Joystick
  bool m_bAcquired = false;
  bool m_bFormatSet = false;
  int32_t m_anRangeMin[6] = {-1000, -1000, -1000, -1000, -1000, -1000};
  int32_t m_anRangeMax[6] = {1000, 1000, 1000, 1000, 1000, 1000};
};

class KeyboardDevice : public InputDevice {};
class JoystickDevice : public InputDevice {};

// --- plain calls

// The current keyboard state (256 bytes by scancode). Pumps pending events
// first so the state is current.
bool ReadKeyboardState(uint8_t keys[kKeyStateSize]);
// Forgets every key held down (they read as up until pressed again).
void ClearKeyboard();

struct JoyCaps {
  uint32_t xMin, xMax;
  uint32_t yMin, yMax;
  uint32_t zMin, zMax;
  uint32_t numButtons;
  uint32_t numAxes;
};

struct JoyInfo {
  uint32_t xPos, yPos, zPos;  // 0..65535, centre 32767
  uint32_t buttons;           // bit n: button n (n < 32)
};

// Pad number id (0 first): false when there is none.
bool JoyGetCaps(int id, JoyCaps* out);
bool JoyGetPos(int id, JoyInfo* out);

// --- simulation for tests

struct InputSimulation {
  // set-up failures
  bool failCreateSystem = false;
  bool failCreateKeyboard = false;
  bool failKeyboardFormat = false;
  bool failKeyboardCooperative = false;
  bool failPadCreate = false;     // CreatePad fails for every pad
  bool failAxisRange = false;
  // devices present
  int padCount = 0;               // pads seen by EnumeratePads and JoyGetCaps
  // live values
  uint8_t keys[kKeyStateSize] = {};
  int keyboardLostReads = 0;      // this many keyboard reads fail with InputLost
  int padPollFailures = 0;        // this many polls fail
  int padLostAcquires = 0;        // this many acquires fail with InputLost
  PadState pad = {};              // axes in -1000..1000
  JoyCaps joyCaps = {0, 65535, 0, 65535, 0, 65535, 32, 2};
  JoyInfo joy = {32767, 32767, 32767, 0};
  // counters the tests read
  int keyboardAcquires = 0;
  int padAcquires = 0;
  int keyboardClears = 0;
};

// Installs (or with null removes) the simulation; every call above then
// reads and writes it instead of SDL. The object must outlive its use.
void SetInputSimulation(InputSimulation* sim);
InputSimulation* GetInputSimulation();

// --- a pad inside this process, for tests of the real joystick path

// Attaches a pad with the given numbers of axes and buttons that the
// joystick layer then lists and opens as it does a plugged-in controller
// (only one at a time). Its axes rest at 0 and its buttons up; the values
// set below reach the program at its next poll. False when there is one
// already or the joystick layer cannot make it.
bool AttachVirtualPad(int axes, int buttons);
bool SetVirtualPadButton(int button, bool down);
bool SetVirtualPadAxis(int axis, int16_t value);  // -32768..32767
// Unplugs it; false when there is none.
bool DetachVirtualPad();

}  // namespace platform
