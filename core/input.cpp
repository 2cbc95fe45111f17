#include "core/input.h"

#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "platform/input/input.h"

using platform::InputResult;

uint16_t g_wInput;
uint16_t g_wInputPrev;
uint16_t g_wInputRepeat;
uint16_t g_wInputHold;
uint16_t g_wGameInput;
uint16_t g_wGameInputPrev;
uint16_t g_wShotHold;
platform::JoyCaps g_MmJoyCaps;
uint8_t g_RawPadButtons[128];

namespace {

// The pad's last reading, for the button tests.
platform::PadState g_PadState;
platform::JoyInfo g_MmJoyInfo;
// The hold counter before this update's reading (replays re-apply the rule).
uint16_t g_wHoldBeforeUpdate;
// Pad 1 was there at the start: the plain interface reads only that pad. One
// plugged in later has no capabilities to centre its axes on (they would
// read as held right and down) and waits for the next start, as it does on
// the input system's path.
bool g_bMmPadPresent;

// One key and the bits it sets (a numpad diagonal sets two directions).
struct KeyBits {
  uint8_t scancode;
  uint16_t bits;
};

const KeyBits kKeyTable[] = {
    {platform::ScanZ, INPUT_SHOT},
    {platform::ScanX, INPUT_BOMB},
    {platform::ScanLShift, INPUT_FOCUS},
    {platform::ScanRShift, INPUT_FOCUS},
    {platform::ScanEscape, INPUT_MENU},
    {platform::ScanUp, INPUT_UP},
    {platform::ScanNumpad8, INPUT_UP},
    {platform::ScanNumpad7, INPUT_UP | INPUT_LEFT},
    {platform::ScanNumpad9, INPUT_UP | INPUT_RIGHT},
    {platform::ScanDown, INPUT_DOWN},
    {platform::ScanNumpad2, INPUT_DOWN},
    {platform::ScanNumpad1, INPUT_DOWN | INPUT_LEFT},
    {platform::ScanNumpad3, INPUT_DOWN | INPUT_RIGHT},
    {platform::ScanLeft, INPUT_LEFT},
    {platform::ScanNumpad4, INPUT_LEFT},
    {platform::ScanRight, INPUT_RIGHT},
    {platform::ScanNumpad6, INPUT_RIGHT},
    {platform::ScanLControl, INPUT_SKIP},
    {platform::ScanRControl, INPUT_SKIP},
    {platform::ScanQ, INPUT_QUIT},
    {platform::ScanS, INPUT_S},
    {platform::ScanHome, INPUT_SCREENSHOT},
    {platform::ScanReturn, INPUT_ENTER},
    {platform::ScanD, INPUT_D},
    {platform::ScanR, INPUT_RETRY},
};

uint16_t MapKeys(const uint8_t* keys) {
  uint16_t bits = 0;
  for (const KeyBits& k : kKeyTable) {
    if (keys[k.scancode] & platform::kKeyDown) bits |= k.bits;
  }
  return bits;
}

// The pad buttons in the order of ConfigInf::padButton and their bits.
const uint16_t kPadBits[CONFIG_PAD_BUTTONS] = {
    INPUT_SHOT, INPUT_BOMB, INPUT_FOCUS, INPUT_MENU, INPUT_UP, INPUT_DOWN, INPUT_LEFT, INPUT_RIGHT, INPUT_SKIP,
};

// Polls the pad; when that fails it is acquired again (repeated while it
// reports being lost, at most 400 more times) and false is returned.
bool PollPad(platform::JoystickDevice* pad) {
  if (pad->Poll() == platform::InputOk) return true;
  InputResult r = pad->Acquire();
  for (int i = 0; i < 400 && r == platform::InputLost; ++i) r = pad->Acquire();
  return false;
}

// Auto-focus from the pad's shot button, right after the shot button test.
uint16_t AutoFocus(uint16_t bits, bool shotPressed) {
  if (!g_Supervisor.m_Config.autoFocus) return bits;
  if (shotPressed) {
    if (g_wShotHold < 20) ++g_wShotHold;
    if (g_wShotHold > 9) bits |= INPUT_FOCUS;
  } else if (g_wShotHold < 11) {
    g_wShotHold = 0;
  } else {
    g_wShotHold = static_cast<uint16_t>(g_wShotHold - 10);
    bits |= INPUT_FOCUS;
  }
  return bits;
}

// A negative threshold from the configuration would make both directions
// of an axis report at once; it counts as 0.
int32_t Threshold(int16_t configured) { return configured < 0 ? 0 : configured; }

// The repeat rule of one update for word against previous.
void RepeatRule(uint16_t word, uint16_t previous) {
  g_wInputRepeat = 0;
  if (word == previous) {
    if (g_wInputHold >= 30) {
      if (g_wInputHold % 8 == 0) g_wInputRepeat = 1;
      if (g_wInputHold > 37) g_wInputHold = 30;
    }
    ++g_wInputHold;
  } else {
    g_wInputHold = 0;
  }
}

}  // namespace

bool CSupervisor::OnJoystickFound(const platform::PadInfo* info, void* user) {
  CSupervisor* sv = static_cast<CSupervisor*>(user);
  platform::JoystickDevice* pad = nullptr;
  if (sv->m_pDirectInput->CreatePad(info->index, &pad) != platform::InputOk) return true;  // try the next
  sv->m_pDiJoystick = pad;
  return false;
}

bool CSupervisor::OnJoystickAxis(const platform::AxisInfo* info, void* user) {
  CSupervisor* sv = static_cast<CSupervisor*>(user);
  return sv->m_pDiJoystick->SetAxisRange(info->id, -1000, 1000) == platform::InputOk;
}

int CSupervisor::InitDirectInput() {
  if (m_Config.options & CONFIG_OPTION_NO_DIRECT_INPUT) return -1;
  if (platform::InputSystem::Create(&m_pDirectInput) != platform::InputOk) {
    m_pDirectInput = nullptr;
    g_LogBuffer.Printf("DirectInput が使用できません\r\n");
    return -1;
  }
  if (m_pDirectInput->CreateKeyboard(&m_pDiKeyboard) != platform::InputOk) {
    m_pDiKeyboard = nullptr;
    ReleaseDirectInput();
    g_LogBuffer.Printf("DirectInput が使用できません\r\n");
    return -1;
  }
  if (m_pDiKeyboard->SetDataFormat(platform::InputDataFormat::Keyboard) != platform::InputOk) {
    ReleaseDirectInput();
    g_LogBuffer.Printf("DirectInput SetDataFormat が使用できません\r\n");
    return -1;
  }
  if (m_pDiKeyboard->SetCooperativeLevel(m_hWnd, platform::CoopNonExclusive | platform::CoopForeground |
                                                     platform::CoopNoWinKey) != platform::InputOk) {
    ReleaseDirectInput();
    g_LogBuffer.Printf("DirectInput SetCooperativeLevel が使用できません\r\n");
    return -1;
  }
  m_pDiKeyboard->Acquire();
  g_LogBuffer.Printf("DirectInput は正常に初期化されました\r\n");

  m_pDiJoystick = nullptr;
  m_pDirectInput->EnumeratePads(&CSupervisor::OnJoystickFound, this);
  if (!m_pDiJoystick) return 0;
  m_pDiJoystick->SetDataFormat(platform::InputDataFormat::Pad);
  m_pDiJoystick->SetCooperativeLevel(m_hWnd, platform::CoopNonExclusive | platform::CoopBackground);
  m_pDiJoystick->GetCapabilities(&m_DiJoyCaps);
  m_pDiJoystick->EnumerateAxes(&CSupervisor::OnJoystickAxis, this);
  g_LogBuffer.Printf("有効なパッドを発見しました\r\n");
  return 0;
}

void ReleaseDirectInput() {
  CSupervisor& sv = g_Supervisor;
  if (sv.m_pDiJoystick) {
    sv.m_pDiJoystick->Unacquire();
    sv.m_pDiJoystick->Release();
    sv.m_pDiJoystick = nullptr;
  }
  if (sv.m_pDiKeyboard) {
    sv.m_pDiKeyboard->Unacquire();
    sv.m_pDiKeyboard->Release();
    sv.m_pDiKeyboard = nullptr;
  }
  if (sv.m_pDirectInput) {
    sv.m_pDirectInput->Release();
    sv.m_pDirectInput = nullptr;
  }
}

void CheckPadPresent() {
  platform::JoyInfo info;
  g_bMmPadPresent = platform::JoyGetPos(0, &info) && platform::JoyGetCaps(0, &g_MmJoyCaps);
  if (!g_bMmPadPresent) {
    std::memset(&g_MmJoyCaps, 0, sizeof g_MmJoyCaps);
    g_LogBuffer.Printf("使えるパッドが存在しないようです、残念\r\n");
  }
}

void ClearKeyboardState() { platform::ClearKeyboard(); }

uint16_t TestDiPadButton(uint16_t word, int button, uint16_t bit) {
  if (button < 0 || button >= platform::kPadButtons) return word;
  if (g_PadState.buttons[button] & 0x80) word |= bit;
  return word;
}

uint16_t TestMmPadButton(uint16_t word, int button, uint16_t bit) {
  if (button < 0) return word;
  if (g_MmJoyInfo.buttons & (1u << (button % 32))) word |= bit;
  return word;
}

uint16_t ReadPadInput(uint16_t bits) {
  const ConfigInf& config = g_Supervisor.m_Config;
  if (platform::JoystickDevice* pad = g_Supervisor.m_pDiJoystick) {
    if (!PollPad(pad)) return bits;
    if (pad->GetPadState(&g_PadState) != platform::InputOk) return bits;
    for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) {
      bits = TestDiPadButton(bits, config.padButton[i], kPadBits[i]);
      if (i == PAD_BUTTON_SHOT) {
        bool shot = TestDiPadButton(0, config.padButton[PAD_BUTTON_SHOT], INPUT_SHOT) != 0;
        bits = AutoFocus(bits, shot);
      }
    }
    bits = TestDiPadButton(bits, 7, INPUT_D);
    int32_t tx = Threshold(config.padThresholdX), ty = Threshold(config.padThresholdY);
    if (g_PadState.lX > tx) bits |= INPUT_RIGHT;
    if (g_PadState.lX < -tx) bits |= INPUT_LEFT;
    if (g_PadState.lY > ty) bits |= INPUT_DOWN;
    if (g_PadState.lY < -ty) bits |= INPUT_UP;
    return bits;
  }
  if (!g_bMmPadPresent || !platform::JoyGetPos(0, &g_MmJoyInfo)) return bits;
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) {
    bits = TestMmPadButton(bits, config.padButton[i], kPadBits[i]);
    if (i == PAD_BUTTON_SHOT) {
      bool shot = TestMmPadButton(0, config.padButton[PAD_BUTTON_SHOT], INPUT_SHOT) != 0;
      bits = AutoFocus(bits, shot);
    }
  }
  // The dead zone is the middle half of each axis' range.
  int64_t cx = (static_cast<int64_t>(g_MmJoyCaps.xMin) + g_MmJoyCaps.xMax) / 2;
  int64_t qx = (static_cast<int64_t>(g_MmJoyCaps.xMax) - g_MmJoyCaps.xMin) / 4;
  int64_t cy = (static_cast<int64_t>(g_MmJoyCaps.yMin) + g_MmJoyCaps.yMax) / 2;
  int64_t qy = (static_cast<int64_t>(g_MmJoyCaps.yMax) - g_MmJoyCaps.yMin) / 4;
  int64_t x = g_MmJoyInfo.xPos, y = g_MmJoyInfo.yPos;
  if (x > cx + qx) bits |= INPUT_RIGHT;
  if (x < cx - qx) bits |= INPUT_LEFT;
  if (y > cy + qy) bits |= INPUT_DOWN;
  if (y < cy - qy) bits |= INPUT_UP;
  return bits;
}

uint16_t ReadInput() {
  uint8_t keys[platform::kKeyStateSize];
  uint16_t bits = 0;
  if (platform::KeyboardDevice* keyboard = g_Supervisor.m_pDiKeyboard) {
    InputResult r = keyboard->GetKeyboardState(keys);
    if (r == platform::InputOk) {
      bits = MapKeys(keys);
    } else if (r == platform::InputLost || r == platform::InputNotAcquired) {
      keyboard->Acquire();  // this update has no key bits
    }
  } else if (platform::ReadKeyboardState(keys)) {
    bits = MapKeys(keys);
    // The plain keyboard state has one Enter key for both: the numpad's
    // counts too. (The input system tells the two apart.)
    if (keys[platform::ScanKeypadEnter] & platform::kKeyDown) bits |= INPUT_ENTER;
  }
  return ReadPadInput(bits);
}

uint8_t* ReadRawPadButtons() {
  std::memset(g_RawPadButtons, 0, sizeof g_RawPadButtons);
  if (platform::JoystickDevice* pad = g_Supervisor.m_pDiJoystick) {
    if (!PollPad(pad)) return g_RawPadButtons;
    platform::PadState state;
    if (pad->GetPadState(&state) == platform::InputOk) {
      std::memcpy(g_RawPadButtons, state.buttons, sizeof g_RawPadButtons);
    }
    return g_RawPadButtons;
  }
  platform::JoyInfo info;
  if (g_bMmPadPresent && platform::JoyGetPos(0, &info)) {
    for (int n = 0; n < 32; ++n) {
      if (info.buttons & (1u << n)) g_RawPadButtons[n] = 0x80;
    }
  }
  return g_RawPadButtons;
}

void UpdateInputState(bool frameHeld) {
  if (frameHeld) {
    // Presses during held frames survive; the previous word, repeat and
    // hold stay as they are.
    g_wInput = static_cast<uint16_t>(g_wInput | ReadInput());
    return;
  }
  g_wHoldBeforeUpdate = g_wInputHold;
  g_wInputPrev = g_wInput;
  g_wInput = ReadInput();
  RepeatRule(g_wInput, g_wInputPrev);
}

void ApplyInputRepeat(uint16_t word) {
  g_wInputHold = g_wHoldBeforeUpdate;
  g_wInput = word;
  RepeatRule(word, g_wInputPrev);
}

void RecomputeInputRepeat(uint16_t word, uint16_t previous) {
  g_wInputHold = g_wHoldBeforeUpdate;
  RepeatRule(word, previous);
}

void ClearInputWords() {
  g_wInput = 0;
  g_wInputPrev = 0;
  g_wInputRepeat = 0;
}
