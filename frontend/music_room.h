// The music room (scene 8): the numbered titles of "data/musiccmt.txt" on
// the left; confirming one plays its music and shows its comment.
#pragma once
#include <cstdint>

#include "core/chain.h"
#include "frontend/music_comment_file.h"
#include "graphics/sprite.h"

enum : int {
  MUSIC_ROOM_ROWS = 7,
  MUSIC_ROOM_TITLE_SPRITES = 31,
  MUSIC_ROOM_ANM_SLOT = 46,
};

class CMusicRoom {
 public:
  static int Create();
  static int32_t OnRegister(void* argument);
  static int32_t OnUpdate(void* argument);
  static int32_t OnDraw(void* argument);
  static int32_t OnRemove(void* argument);
  void RefreshList();
  // 1 when leaving.
  int HandleInput();
  void ShowComment(int entry);
  void SendRowInterrupts();

  FrameChainNode* m_pUpdateNode;
  FrameChainNode* m_pDrawNode;
  int32_t m_nStateFrames;
  int32_t m_nState;
  int32_t m_nCursor;
  int32_t m_nPlaying;
  int32_t m_nTop;
  int32_t m_nCount;
  MusicCmtInf* m_pEntries;
  SprtInf m_Background;
  SprtInf m_aTitles[MUSIC_ROOM_TITLE_SPRITES];
  SprtInf m_aComments[MUSIC_CMT_LINES];
};

extern CMusicRoom g_MusicRoom;
