// Timed screen effects: fades, flashes and the screen shake. Each puts its
// own nodes into the frame chain (update priority 15, draw priority 17) and
// frees itself when its time is up. Fades and flashes are heap objects;
// shakes and their nodes come from a fixed pool (the heap only past it).
#pragma once
#include <cstdint>

#include "core/scaled_timer.h"

struct FrameChainNode;

enum ScreenEffectType : int32_t {
  SCREEN_EFFECT_FADE_IN = 0,            // a = colour 0x00RRGGBB; full screen, 255 -> 0
  SCREEN_EFFECT_SHAKE = 1,              // a, b = start and end amplitude in pixels; no draw
  SCREEN_EFFECT_FADE_OUT_PLAYFIELD = 2, // a = colour; play field, 0 -> 255
  SCREEN_EFFECT_FLASH = 3,              // a = flashes, b = 0xAARRGGBB; play field, A -> 0, a times
  SCREEN_EFFECT_FADE_OUT = 4,           // a = colour; full screen, 0 -> 255
};

enum : int {
  SCREEN_EFFECT_UPDATE_PRIORITY = 15,
  SCREEN_EFFECT_DRAW_PRIORITY = 17,
};

// What the shake reads of the game manager: its freeze byte and its frame
// counter. The game manager points these at its fields; while null the game
// is not frozen and its counter reads 0.
extern const uint8_t* g_pScreenEffectFreeze;
extern const int32_t* g_pScreenEffectGameFrame;

class CScreenEffect {
 public:
  // The effect with its nodes in the chain, or null (a type outside 0-4, no
  // memory, or a node that would not register; nothing is left behind).
  static CScreenEffect* Create(int type, int duration, int a, int b, int c);

  static int32_t OnRegister(void* argument);
  static int32_t OnRemove(void* argument);
  static int32_t UpdateFadeIn(void* argument);
  static int32_t UpdateFadeOut(void* argument);
  static int32_t UpdateFlash(void* argument);
  static int32_t UpdateShake(void* argument);
  static int32_t DrawFullScreen(void* argument);
  static int32_t DrawPlayfield(void* argument);
  static int32_t DrawFlash(void* argument);

  // Effects alive now (for tests and leak checks).
  static int LiveCount();

  int32_t m_nType;
  FrameChainNode* m_pUpdateNode;
  FrameChainNode* m_pDrawNode;  // null for a shake
  int32_t m_nAlpha;             // 0-255, the current coverage
  int32_t m_nDuration;          // frames
  int32_t m_nParamA;
  int32_t m_nParamB;
  int32_t m_nParamC;            // stored, used by no type
  ScaledTimer m_Timer;
};
