/*
 * Implements keyboard and pad input over SDL2's keyboard state and raw joystick calls, or over the
 * installed InputSimulation whenever g_pSim is set, which most calls check before touching SDL.
 * Real pads are opened by index into g_apOpen and reused by CreatePad, Acquire, JoyGetCaps and
 * JoyGetPos. A device needs SetDataFormat before Acquire succeeds, and the pad and keyboard reads
 * need it acquired. A lost acquisition comes back as InputLost or InputNotAcquired until Acquire
 * is called again.
 */
#include "platform/input/input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

InputSimulation* g_pSim = nullptr;

// Returns at once when the subsystem is already up, so the hint below is set only before the first
// initialisation.
bool EnsureJoystickSubsystem() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) & SDL_INIT_JOYSTICK) return true;
  // Pads are read whichever window has the keyboard focus, as the pad's
  // background cooperative level and the plain joystick interface both have
  // it; SDL would otherwise drop the presses made while the program's window
  // does not have it.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// The pad numbered index among attached joysticks, opened once and kept.
SDL_Joystick* g_apOpen[8] = {};

// Null for indexes outside 0..7, when the subsystem cannot start, or when fewer pads are attached.
SDL_Joystick* OpenJoystick(int index) {
  if (index < 0 || index >= 8 || !EnsureJoystickSubsystem()) return nullptr;
  SDL_JoystickUpdate();
  if (index >= SDL_NumJoysticks()) return nullptr;
  // A handle whose pad is still attached is reused; a stale one is closed and the index reopened,
  // which opens whatever pad now sits at that index.
  if (g_apOpen[index] && SDL_JoystickGetAttached(g_apOpen[index])) return g_apOpen[index];
  if (g_apOpen[index]) SDL_JoystickClose(g_apOpen[index]);
  g_apOpen[index] = SDL_JoystickOpen(index);
  return g_apOpen[index];
}

// -32768..32767 into minimum..maximum.
int32_t ScaleAxis(int16_t raw, int32_t minimum, int32_t maximum) {
  // The span is taken in 64 bits because maximum − minimum can overflow 32 bits. With the default
  // −1000..1000, raw −32768 gives −1000, raw 0 gives −1000 + 32768·2000/65535 = 0, and raw 32767
  // gives 1000.
  int64_t span = static_cast<int64_t>(maximum) - minimum;
  return static_cast<int32_t>(minimum + (static_cast<int64_t>(raw) + 32768) * span / 65535);
}

}  // namespace

void SetInputSimulation(InputSimulation* sim) { g_pSim = sim; }
InputSimulation* GetInputSimulation() { return g_pSim; }

// --- InputSystem

InputResult InputSystem::Create(InputSystem** out) {
  if (!out) return InputFail;
  *out = nullptr;
  if (g_pSim) {
    // The simulated path never starts SDL's joystick subsystem.
    if (g_pSim->failCreateSystem) return InputFail;
  } else if (!EnsureJoystickSubsystem()) {
    return InputFail;
  }
  *out = new InputSystem();
  return InputOk;
}

void InputSystem::Release() { delete this; }

InputResult InputSystem::CreateKeyboard(KeyboardDevice** out) {
  if (!out) return InputFail;
  *out = nullptr;
  if (g_pSim && g_pSim->failCreateKeyboard) return InputFail;
  // Keyboards hold no SDL handle; their reads go through ReadKeyboardState.
  KeyboardDevice* k = new KeyboardDevice();
  k->m_bPad = false;
  *out = k;
  return InputOk;
}

InputResult InputSystem::EnumeratePads(bool (*found)(const PadInfo* info, void* user), void* user) {
  if (!found) return InputFail;
  int count = 0;
  if (g_pSim) {
    count = g_pSim->padCount;
  } else {
    SDL_JoystickUpdate();
    count = SDL_NumJoysticks();
  }
  for (int i = 0; i < count; ++i) {
    PadInfo info = {};
    info.index = i;
    const char* name = g_pSim ? "simulated pad" : SDL_JoystickNameForIndex(i);
    // A null name becomes empty; longer names are cut to 63 characters.
    std::snprintf(info.name, sizeof info.name, "%s", name ? name : "");
    if (!found(&info, user)) break;
  }
  return InputOk;
}

InputResult InputSystem::CreatePad(int index, JoystickDevice** out) {
  if (!out) return InputFail;
  *out = nullptr;
  if (g_pSim) {
    // Simulated indexes are checked against padCount, real ones by opening the pad.
    if (g_pSim->failPadCreate || index < 0 || index >= g_pSim->padCount) return InputFail;
  } else if (!OpenJoystick(index)) {
    return InputFail;
  }
  JoystickDevice* j = new JoystickDevice();
  j->m_bPad = true;
  j->m_nIndex = index;
  // This second call returns the handle cached by the first.
  j->m_pJoystick = g_pSim ? nullptr : OpenJoystick(index);
  *out = j;
  return InputOk;
}

// --- InputDevice

void InputDevice::Release() { delete this; }

InputResult InputDevice::SetDataFormat(InputDataFormat format) {
  // A pad accepts only the Pad format, and a keyboard any other.
  if ((format == InputDataFormat::Pad) != m_bPad) return InputFail;
  if (!m_bPad && g_pSim && g_pSim->failKeyboardFormat) return InputFail;
  m_bFormatSet = true;
  return InputOk;
}

InputResult InputDevice::SetCooperativeLevel(void* window, uint32_t flags) {
  (void)window;
  (void)flags;
  // The window and flags are ignored; only the simulated keyboard failure makes this fail.
  if (!m_bPad && g_pSim && g_pSim->failKeyboardCooperative) return InputFail;
  return InputOk;
}

InputResult InputDevice::Acquire() {
  // SetDataFormat must come first.
  if (!m_bFormatSet) return InputFail;
  if (g_pSim) {
    if (m_bPad) {
      ++g_pSim->padAcquires;
      // Each acquire is counted, the failed ones included, and the simulated losses are used up
      // one per attempt.
      if (g_pSim->padLostAcquires > 0) {
        --g_pSim->padLostAcquires;
        return InputLost;
      }
    } else {
      ++g_pSim->keyboardAcquires;
    }
  } else if (m_bPad) {
    // A missing pad reports InputLost so the caller retries later; the stored handle is refreshed
    // in case the index was reopened.
    if (!OpenJoystick(m_nIndex)) return InputLost;
    m_pJoystick = OpenJoystick(m_nIndex);
  }
  m_bAcquired = true;
  return InputOk;
}

InputResult InputDevice::Unacquire() {
  m_bAcquired = false;
  return InputOk;
}

InputResult InputDevice::Poll() {
  if (!m_bPad) return InputOk;
  if (g_pSim) {
    if (g_pSim->padPollFailures > 0) {
      --g_pSim->padPollFailures;
      // A simulated failure also drops acquisition, so later reads return InputNotAcquired until
      // Acquire is called.
      m_bAcquired = false;
      return InputNotAcquired;
    }
    return m_bAcquired ? InputOk : InputNotAcquired;
  }
  if (!m_bAcquired) return InputNotAcquired;
  SDL_Joystick* j = static_cast<SDL_Joystick*>(m_pJoystick);
  // An unplugged pad loses acquisition here.
  if (!j || !SDL_JoystickGetAttached(j)) {
    m_bAcquired = false;
    return InputNotAcquired;
  }
  SDL_JoystickUpdate();
  return InputOk;
}

InputResult InputDevice::GetKeyboardState(uint8_t keys[kKeyStateSize]) {
  if (m_bPad || !keys) return InputFail;
  if (!m_bAcquired) return InputNotAcquired;
  if (g_pSim && g_pSim->keyboardLostReads > 0) {
    --g_pSim->keyboardLostReads;
    // As with pads, a loss needs a new Acquire before reads succeed.
    m_bAcquired = false;
    return InputLost;
  }
  return ReadKeyboardState(keys) ? InputOk : InputFail;
}

InputResult InputDevice::GetPadState(PadState* out) {
  if (!m_bPad || !out) return InputFail;
  if (!m_bAcquired) return InputNotAcquired;
  if (g_pSim) {
    *out = g_pSim->pad;
    return InputOk;
  }
  SDL_Joystick* j = static_cast<SDL_Joystick*>(m_pJoystick);
  if (!j) return InputFail;
  std::memset(out, 0, sizeof *out);
  // PadState's axes in order, matched to SDL axes 0..5.
  int32_t* axes[6] = {&out->lX, &out->lY, &out->lZ, &out->lRx, &out->lRy, &out->lRz};
  int numAxes = SDL_JoystickNumAxes(j);
  for (int a = 0; a < 6; ++a) {
    int16_t raw = a < numAxes ? SDL_JoystickGetAxis(j, a) : 0;
    *axes[a] = ScaleAxis(raw, m_anRangeMin[a], m_anRangeMax[a]);
    // A missing axis reads the midpoint instead of the scaled 0. For 0..65535, ScaleAxis(0) gives
    // 32768 but the midpoint is 32767.
    if (a >= numAxes) *axes[a] = (m_anRangeMin[a] + m_anRangeMax[a]) / 2;
  }
  // Hats are not read, so the POV always reads centred.
  out->pov = 0xffffffffu;
  int buttons = SDL_JoystickNumButtons(j);
  for (int b = 0; b < buttons && b < kPadButtons; ++b) {
    out->buttons[b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
  }
  return InputOk;
}

InputResult InputDevice::GetCapabilities(JoystickCaps* out) {
  if (!m_bPad || !out) return InputFail;
  std::memset(out, 0, sizeof *out);
  if (g_pSim) {
    // Simulated pads report 2 axes, 32 buttons and no POV.
    out->axes = 2;
    out->buttons = 32;
    return InputOk;
  }
  SDL_Joystick* j = static_cast<SDL_Joystick*>(m_pJoystick);
  if (!j) return InputFail;
  out->axes = static_cast<uint32_t>(SDL_JoystickNumAxes(j));
  out->buttons = static_cast<uint32_t>(SDL_JoystickNumButtons(j));
  out->povs = static_cast<uint32_t>(SDL_JoystickNumHats(j));
  return InputOk;
}

InputResult InputDevice::EnumerateAxes(bool (*found)(const AxisInfo* info, void* user), void* user) {
  if (!m_bPad || !found) return InputFail;
  // Two axes when simulated or without a handle; real pads are clamped to 0..6, the axes
  // GetPadState reads.
  uint32_t count = 2;
  if (!g_pSim && m_pJoystick) {
    int n = SDL_JoystickNumAxes(static_cast<SDL_Joystick*>(m_pJoystick));
    count = n < 0 ? 0 : n > 6 ? 6 : static_cast<uint32_t>(n);
  }
  for (uint32_t i = 0; i < count; ++i) {
    AxisInfo info{i, i};
    if (!found(&info, user)) break;
  }
  return InputOk;
}

InputResult InputDevice::SetAxisRange(uint32_t axisId, int32_t minimum, int32_t maximum) {
  // Rejecting ids above 5 and ranges with minimum ≥ maximum keeps ScaleAxis's span positive.
  if (!m_bPad || axisId >= 6 || minimum >= maximum) return InputFail;
  if (g_pSim && g_pSim->failAxisRange) return InputFail;
  m_anRangeMin[axisId] = minimum;
  m_anRangeMax[axisId] = maximum;
  return InputOk;
}

// --- plain calls

bool ReadKeyboardState(uint8_t keys[kKeyStateSize]) {
  if (!keys) return false;
  if (g_pSim) {
    std::memcpy(keys, g_pSim->keys, kKeyStateSize);
    return true;
  }
  SDL_PumpEvents();
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // SDL's array is indexed by its scancodes, the USB usage numbers in input.h. Entries beyond its
  // count read as up, and held keys become kKeyDown.
  for (int i = 0; i < kKeyStateSize; ++i) keys[i] = (state && i < count && state[i]) ? kKeyDown : 0;
  return true;
}

void ClearKeyboard() {
  if (g_pSim) {
    ++g_pSim->keyboardClears;
    std::memset(g_pSim->keys, 0, sizeof g_pSim->keys);
    return;
  }
  // SDL_ResetKeyboard is called only once SDL's video subsystem is up.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ResetKeyboard();
}

bool JoyGetCaps(int id, JoyCaps* out) {
  if (!out) return false;
  if (g_pSim) {
    if (id < 0 || id >= g_pSim->padCount) return false;
    *out = g_pSim->joyCaps;
    return true;
  }
  SDL_Joystick* j = OpenJoystick(id);
  if (!j) return false;
  // The plain interface reports every axis over 0..65535.
  out->xMin = out->yMin = out->zMin = 0;
  out->xMax = out->yMax = out->zMax = 65535;
  int buttons = SDL_JoystickNumButtons(j);
  // Clamped to 0..32 to match the 32-bit button mask of JoyInfo.
  out->numButtons = static_cast<uint32_t>(buttons > 32 ? 32 : buttons < 0 ? 0 : buttons);
  int axes = SDL_JoystickNumAxes(j);
  out->numAxes = static_cast<uint32_t>(axes < 0 ? 0 : axes);
  return true;
}

bool JoyGetPos(int id, JoyInfo* out) {
  if (!out) return false;
  if (g_pSim) {
    if (id < 0 || id >= g_pSim->padCount) return false;
    *out = g_pSim->joy;
    return true;
  }
  SDL_Joystick* j = OpenJoystick(id);
  if (!j) return false;
  SDL_JoystickUpdate();
  int axes = SDL_JoystickNumAxes(j);
  auto axis = [&](int a) -> uint32_t {
    // −32768..32767 is shifted to 0..65535, so a resting axis reads 32768, while a missing axis
    // reads 32767.
    return a < axes ? static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(j, a)) + 32768) : 32767u;
  };
  out->xPos = axis(0);
  out->yPos = axis(1);
  out->zPos = axis(2);
  out->buttons = 0;
  int buttons = SDL_JoystickNumButtons(j);
  for (int b = 0; b < buttons && b < 32; ++b) {
    if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
  }
  return true;
}

// --- a pad inside this process, for tests

namespace {
SDL_Joystick* g_pVirtualPad = nullptr;  // the test's own reference to it
}  // namespace

bool AttachVirtualPad(int axes, int buttons) {
  // Only one virtual pad at a time.
  if (g_pVirtualPad || !EnsureJoystickSubsystem()) return false;
  // Attached as a game-controller type with no hats.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
  if (index < 0) return false;
  g_pVirtualPad = SDL_JoystickOpen(index);
  if (!g_pVirtualPad) {
    // Detached again so that a failed open leaves no pad listed.
    SDL_JoystickDetachVirtual(index);
    return false;
  }
  return true;
}

bool SetVirtualPadButton(int button, bool down) {
  return g_pVirtualPad && SDL_JoystickSetVirtualButton(g_pVirtualPad, button, down ? 1 : 0) == 0;
}

bool SetVirtualPadAxis(int axis, int16_t value) {
  return g_pVirtualPad && SDL_JoystickSetVirtualAxis(g_pVirtualPad, axis, value) == 0;
}

bool DetachVirtualPad() {
  if (!g_pVirtualPad) return false;
  // The index it was attached at may have moved with other pads; look it up
  // by its instance.
  const SDL_JoystickID id = SDL_JoystickInstanceID(g_pVirtualPad);
  int index = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
  const bool ok = index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
  // Closed and cleared even when detaching fails, so a new pad can be attached.
  SDL_JoystickClose(g_pVirtualPad);
  g_pVirtualPad = nullptr;
  return ok;
}

}  // namespace platform
