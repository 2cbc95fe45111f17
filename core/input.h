// Keyboard and pad input: the 16-bit input word read once per update, the
// previous word, the key-repeat flag and the hold counter.
#pragma once
#include <cstdint>

#include "platform/input/input.h"

// InputBits: the bits of the input word (bit 15 is never set).
enum InputBits : uint16_t {
  INPUT_SHOT = 0x0001,     // also confirm in menus
  INPUT_BOMB = 0x0002,     // also cancel in menus
  INPUT_FOCUS = 0x0004,
  INPUT_MENU = 0x0008,     // pause
  INPUT_UP = 0x0010,
  INPUT_DOWN = 0x0020,
  INPUT_LEFT = 0x0040,
  INPUT_RIGHT = 0x0080,
  INPUT_SKIP = 0x0100,
  INPUT_QUIT = 0x0200,     // Q: the pause menu's quit shortcut
  INPUT_S = 0x0400,
  INPUT_SCREENSHOT = 0x0800,
  INPUT_ENTER = 0x1000,    // confirm in menus with shot
  INPUT_D = 0x2000,
  INPUT_RETRY = 0x4000,    // R: the pause menu's retry shortcut
};

constexpr uint16_t INPUT_CONFIRM_MASK = 0x1001;
constexpr uint16_t INPUT_CANCEL_MASK = 0x000A;

// InputState
extern uint16_t g_wInput;        // the current word
extern uint16_t g_wInputPrev;    // the previous update's word
extern uint16_t g_wInputRepeat;  // 1 on the updates on which a held word repeats
extern uint16_t g_wInputHold;    // updates the word has stayed unchanged
// The game input word the player and the dialogue read, and its previous
// word: written only by the replay recorder and player (a frame late while
// recording, the recorded word in playback); cleared at each stage start.
extern uint16_t g_wGameInput;
extern uint16_t g_wGameInputPrev;
extern uint16_t g_wShotHold;     // the pad shot-held counter of the auto-focus (0..20)
extern uint8_t g_RawPadButtons[128];  // ReadRawPadButtons' result, 0x80 pressed
extern platform::JoyCaps g_MmJoyCaps;  // pad 1 through the plain interface (CheckPadPresent)

// At each start: looks for pad 1 through the plain joystick interface and
// keeps its capabilities; logs when there is none.
void CheckPadPresent();
// At each start: every key held down reads as up.
void ClearKeyboardState();
// Keyboard then pad, for one update.
uint16_t ReadInput();
// bits with the pad's bits added.
uint16_t ReadPadInput(uint16_t bits);
// Adds bit when the mapped button is pressed; a negative button maps nothing.
uint16_t TestDiPadButton(uint16_t word, int button, uint16_t bit);
uint16_t TestMmPadButton(uint16_t word, int button, uint16_t bit);
// For the key-configuration screen: 128 entries, 0x80 = pressed.
uint8_t* ReadRawPadButtons();
// The per-update rule run first by the supervisor's update: with frameHeld
// the new reading is ORed into the word and nothing else changes.
void UpdateInputState(bool frameHeld);
// Replay playback: replaces the word read this update with word and applies
// the repeat rule to it instead (against the same previous word, from the
// hold counter as it was before this update).
void ApplyInputRepeat(uint16_t word);
// Replay playback: the repeat flag and the hold counter of this update
// computed again from the game input words (word against previous) instead
// of the live word, from the hold counter as it was before this update.
void RecomputeInputRepeat(uint16_t word, uint16_t previous);
// A scene change: the word, the previous word and the repeat flag are cleared.
void ClearInputWords();
// Releases the input devices (the supervisor's unloader).
void ReleaseDirectInput();
