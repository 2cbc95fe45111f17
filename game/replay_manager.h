// The replay recorder and player. During a run it is the only writer of the
// game input word that the player and the dialogue read, so a recorded run
// and its playback see the same input on the same frame.
//
// Recording (every run that is not a playback): per stage the state the
// stage started with, one {input word, event flags} record per frame of play
// and a frame-rate sample every 30 frames, in buffers made at the stage's
// start; nothing is allocated per frame. The recording becomes a file only
// when the result screen saves it; otherwise it is dropped when the run ends.
//
// Playback: a validated file restores the run's settings and each stage's
// starting state (the random generator's state included), feeds the recorded
// words to the game, reproduces the recorded frame rate and can run faster
// than real time.
//
// One manager per run, reached through g_pReplayManager (null when nothing
// is recorded or played). Main thread only, inside the frame-callback chain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/chain.h"
#include "game/replay_file.h"

// What happened in a frame, stored with its input word; nothing reads them
// back. The owners OR them in through AddReplayEvent.
enum ReplayEventFlags : uint16_t {
  REPLAY_EVENT_BOMB = 0x0001,
  REPLAY_EVENT_HIT = 0x0002,
  REPLAY_EVENT_DEATH = 0x0004,
  REPLAY_EVENT_BORDER_START = 0x0008,
  REPLAY_EVENT_BORDER_BREAK = 0x0010,
  REPLAY_EVENT_ENEMY_GONE = 0x0020,
  REPLAY_EVENT_ITEM = 0x0040,
  REPLAY_EVENT_PAUSE = 0x0100,  // the pause menu opened since the previous frame
};

enum ReplayManagerMode : int32_t {
  REPLAY_MODE_RECORD = 0,
  REPLAY_MODE_PLAYBACK = 1,
};

// Whether a run can be saved, and how a save went.
enum class ReplaySaveResult {
  Saved,
  NoManager,       // nothing is recorded
  Playback,        // a playback is never saved
  SlowMode,        // recorded with the slow-down option
  Continued,       // the run used a continue
  ConfigChanged,   // the configuration changed during a run that needs it unchanged
  StreamFull,      // a stage ran longer than its stream holds
  TooLarge,        // the streams do not fit the file's body
  NoPath,          // discarded: no path given
  WriteFailed,     // the file could not be created or written
};

// A validated replay: the unpacked file and its header.
struct ReplayData {
  ReplayHeader header;
  std::vector<uint8_t> bytes;
};

class CReplayManager {
 public:
  // At every stage start (the game input words are cleared first): creates
  // the manager with the first stage of a run and registers its nodes, whose
  // registration starts that stage (0, or -1 when it could not and nothing
  // stays registered); later stages start on the existing manager by its
  // mode, and their result is not reported. A playback that cannot start or
  // go on ends itself (back to the title).
  static int BeginStage(int mode, const char* path);
  // At every stage end: recording closes the stage's stream with an empty
  // record; playback does nothing.
  static void EndStage();
  // Writes the recording to path when the run can be saved and a path is
  // given, then frees the recording and ends the manager (also a playback).
  // A write that fails (WriteFailed) keeps both: the run's replay can be
  // saved again, to this path once the cause is gone or to another, and it
  // is the file the first try would have written (the last stage is closed
  // and the key and the two random bytes are drawn at the first try only).
  // Without a manager nothing happens (NoManager). error (optional)
  // receives the errno of a write that failed (WriteFailed), else 0.
  static ReplaySaveResult SaveReplay(const char* path, const char* name, int* error = nullptr);
  // Whether the current recording could be saved now (Saved when it could).
  static ReplaySaveResult SaveCheck();
  // Takes ownership of the file bytes (freed with free() in every case) and
  // returns the validated replay, or null.
  static ReplayData* ValidateData(uint8_t* bytes, int32_t size);
  // The replay at path, validated: from the disk (fromDisk 1), where a file
  // above REPLAY_FILE_MAX_SIZE is refused unread, or from the data archive
  // (a demo's). Null when it is missing or refused.
  static ReplayData* LoadData(const char* path, int fromDisk);
  // The title hands the replay it validated to the next playback of path,
  // which then does not read the file again. Ownership passes; null drops a
  // replay handed over before, and so does the end of any recording or
  // playback (SaveReplay).
  static void HandOverPlayback(ReplayData* data, const char* path);
  // In playback: whether the file holds a record for stage number stage
  // (slot stage − 1, at most 6). 0 without a playback.
  static int HasStageData(int stage);

  // ---- Chain callbacks ----
  static int32_t BeginStageRecord(void* argument);
  static int32_t BeginStagePlayback(void* argument);
  static int32_t RecordFrame(void* argument);        // update priority 16
  static int32_t OnFrameStart(void* argument);       // update priority 6
  static int32_t PlayFrame(void* argument);          // update priority 5
  static int32_t UpdatePlaybackSpeed(void* argument);  // update priority 17
  static int32_t OnDraw(void* argument);             // draw priority 14
  static int32_t OnRemove(void* argument);

  void AddEvents(uint16_t bits) { m_wEvents = static_cast<uint16_t>(m_wEvents | bits); }

  // ---- Members ----
  int32_t m_nFrame;  // frames of the current stage
  int32_t m_nMode;   // ReplayManagerMode
  char m_szPath[512];
  // Recording: the header under construction. Playback: the file's header.
  ReplayHeader m_Header;
  uint8_t m_bHeaderMade;
  ReplayData* m_pData;  // playback: the unpacked file
  // Recording: per stage slot, the stage stream (stage record and frame
  // records) and the frame-rate stream, REPLAY_STAGE_STREAM_SIZE bytes each.
  uint8_t* m_apStageStream[REPLAY_STAGES];
  uint8_t* m_apRateStream[REPLAY_STAGES];
  // Bytes in use (recording), or the end offset inside the file (playback).
  uint32_t m_adwStageEnd[REPLAY_STAGES];
  uint32_t m_adwRateEnd[REPLAY_STAGES];
  int32_t m_nSlot;         // the current stage's slot; -1 none
  uint32_t m_dwFramePos;   // the current frame record (in the stream or the file)
  uint32_t m_dwRatePos;    // the current frame-rate byte; playback 0: none
  uint16_t m_wEvents;      // the current frame's ReplayEventFlags
  uint8_t m_bStreamFull;   // a stream filled up: recording stopped, the run is unsaveable
  // A save was tried: the current stage's closing record and final score
  // are in its stream (m_bSaveClosed) and, once it got that far, the file's
  // key and random bytes 84 and 12 are drawn (m_bSaveDrawn, m_abSaveDraws).
  uint8_t m_bSaveClosed;
  uint8_t m_bSaveDrawn;
  uint8_t m_abSaveDraws[3];  // key, byte 84, byte 12
  uint8_t m_bEnded;        // playback ran out or could not start its stage
  int32_t m_nSpeedFrame;   // the frame the playback-speed node last saw
  FrameChainNode m_MainNode;
  FrameChainNode m_FrameStartNode;  // recording
  FrameChainNode m_SpeedNode;       // playback
  FrameChainNode m_DrawNode;

 private:
  CReplayManager(int mode, const char* path);
  ~CReplayManager();
  void FreeStreams();
  void EndPlayback();
  ReplaySaveResult Check() const;
  bool Write(const char* path, const char* name, int* error);
};

extern CReplayManager* g_pReplayManager;

// ORs event bits into the current frame's flags while a manager exists.
inline void AddReplayEvent(uint16_t bits) {
  if (g_pReplayManager != nullptr) g_pReplayManager->AddEvents(bits);
}

// Today's local date as "MM/DD" into a 6-byte buffer (the supervisor's
// localDate service), or "--/--" without one.
void GetDateString(char* buffer);

// The run's slow rate in percent from the supervisor's two frame-rate sums:
// 0 at full speed, 100 at half speed or worse, 0 before any measurement.
float ComputeSlowRate();
