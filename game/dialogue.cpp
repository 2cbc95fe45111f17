// The dialogue engine: the stage's dialogue file, the start of a script,
// its step once a frame from the HUD's update (portraits, speech and
// caption lines, waits, skips, music, the tally, the white-out and the end
// of the stage) and its draw from the HUD's draw.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "enemy/enemy.h"
#include "game/game_manager.h"
#include "game/hud.h"
#include "game/start_components.h"
#include "game/text_overlay.h"
#include "graphics/colored_rect.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_manager.h"
#include "player/player.h"

namespace {

// Base script numbers; RunDialogue adds the instruction's second argument (n or line) to the base
// for the speaker or line kind.
constexpr int kPortraitScript0 = 1184;  // who 0: 1184 + n; who 1: 1186 + n
constexpr int kPortraitScript1 = 1186;
constexpr int kSpeechScript = 1792;   // + line
constexpr int kCaptionScript = 1794;  // + line
constexpr int kMusicTitleScript = 2052;
constexpr int kMusicTitleSprite = 2051;  // + n
constexpr int kStageClearScript = 1566;
constexpr int kCaptureScript = 1829;
constexpr int kExtraBannerSprite = 270;
constexpr int kDialoguePortraitSprite = 1551;  // + 2 × (stage − 1)
constexpr int kPortraitSourceSprite = 1545;
// The dialogue box grows over the first 60 clock frames. At clock 30, DrawDialogue gives it a
// height of 48 × 30 / 60 = 24. Holding skip during that time jumps the clock straight to 60.
constexpr int32_t kBoxFrames = 60;
// A fresh shot press ends a wait only once the wait has counted at least this many frames; held
// skip ends it at once.
constexpr int32_t kShotWaitFrames = 8;
// Used both as the white-out effect's length and as the supervisor's surround redraw count.
constexpr int kWhiteOutFrames = 402;
constexpr uint16_t kSkipKey = INPUT_SKIP;
constexpr uint16_t kShotKey = INPUT_SHOT;

// Skip is tested as held, not as a fresh press, so holding it runs through every wait frame after
// frame, but only while the script allows skipping (op 13).
bool SkipHeld(const DialogueState& d) { return d.skipAllowed && (g_wGameInput & kSkipKey) != 0; }

// Music slot n as the dialogue plays it: the slots the stage start prepared
// (0 and 1, each when the stage has its path) play from their slot, any
// other from the stage background file's path.
void PlayDialogueMusic(int n) {
  const GameComponents& c = Components();
  // Without a music hook the path is null, and then no slot or file ever plays.
  const char* path = c.stageMusicPath != nullptr ? c.stageMusicPath(n) : nullptr;
  // Slots 2 and 3, and every slot in a demo, play from the file path instead. A null or empty path
  // starts no music.
  if (DialogueMusicFromSlot(n, path, g_GameManager.IsDemo() != 0))
    g_Supervisor.PlayBgm(n);
  else if (path != nullptr && path[0] != '\0')
    g_Supervisor.PlayBgmFile(path);
}

// Copies the play field region (from 32,16, size 384×448) into the target sprite's rectangle.
// Nothing happens while a capture slot is already set or the target has no sprite.
void CapturePlayfield(SprtCtrlInf* sm, const SprtInf& target) {
  if (sm->m_nCaptureSlot >= 0 || target.m_pSprite == nullptr) return;
  const AnmSprite* r = target.m_pSprite;
  sm->RequestCapture(kCaptureAnmSlot, 32, 16, 384, 448, static_cast<int>(r->m_fLeft), static_cast<int>(r->m_fTop),
                     static_cast<int>(r->m_fRight - r->m_fLeft), static_cast<int>(r->m_fBottom - r->m_fTop));
}

}  // namespace

// Example: n 1 with a non-empty path outside a demo plays slot 1; n 2, or any n in a demo, does
// not.
bool DialogueMusicFromSlot(int n, const char* path, bool demo) {
  return n >= 0 && n < 2 && path != nullptr && path[0] != '\0' && !demo;
}

// ---- The file ------------------------------------------------------------------------

int CHud::LoadDialogueFile(const char* path) {
  // The previous file is freed first, so a failed load leaves no dialogue loaded.
  FreeDialogueFile();
  uint8_t* data = LoadFile(path, 0);
  // The size is taken from the global right after the load that set it.
  const int32_t size = LastLoadedFileSize;
  if (data == nullptr || m_pData == nullptr) {
    std::free(data);
    g_LogBuffer.Printf("error : メッセージファイル %s が読み込めませんでした\r\n", path);
    return -1;
  }
  // A negative size is clamped to 0. The count read then fails, and Read returns false.
  const int result = LoadDialogueBytes(data, static_cast<size_t>(std::max(size, 0)));
  std::free(data);
  // The same message is logged for a missing file and for an unreadable table.
  if (result != 0) g_LogBuffer.Printf("error : メッセージファイル %s が読み込めませんでした\r\n", path);
  return result;
}

int CHud::LoadDialogueBytes(const uint8_t* data, size_t size) {
  FreeDialogueFile();
  if (m_pData == nullptr) return -1;
  // A table that does not fit the file is a file that cannot be read: the
  // stage could never end without its scripts.
  if (!m_pData->dialogueFile.Read(data, size)) return -1;
  // After a successful read no script runs until StartDialogue.
  m_pData->dialogueLoaded = true;
  m_pData->dialogue.scriptIndex = DIALOGUE_NONE;
  m_pData->dialogue.current = nullptr;
  return 0;
}

void CHud::FreeDialogueFile() {
  if (m_pData == nullptr) return;
  m_pData->dialogueFile.Clear();
  m_pData->dialogueLoaded = false;
  m_pData->dialogue.current = nullptr;
  // Only a running script is stopped. The negative ending state is kept, so IsDialogueRunning
  // still reports 1 after the file is freed.
  if (m_pData->dialogue.scriptIndex >= 0) m_pData->dialogue.scriptIndex = DIALOGUE_NONE;
}

void CHud::StartDialogue(int n) {
  if (m_pData != nullptr) m_pData->StartDialogue(n);
}

int CHud::IsDialogueRunning() const {
  if (m_pData == nullptr) return 0;
  const int32_t i = m_pData->dialogue.scriptIndex;
  // Leaving the stage (DIALOGUE_ENDING) still counts as running while the next scene is requested.
  return i >= 0 || i == DIALOGUE_ENDING ? 1 : 0;
}

int CHud::IsDialogueHolding() const {
  if (m_pData == nullptr) return 0;
  // Each release-hold instruction raises hold by one, and RunDialogue lowers it by one at the
  // start of each frame. One op 6 therefore makes this return 0 until the next RunDialogue call.
  return m_pData->dialogue.scriptIndex >= 0 && m_pData->dialogue.hold == 0 ? 1 : 0;
}

int CHud::IsDialogueSkipAllowed() const { return m_pData != nullptr ? m_pData->dialogue.skipAllowed : 0; }

// Copies the source sprite's rectangle in the portrait texture slot onto the target sprite's
// rectangle in the front slot. Edges are truncated to ints. Nothing happens when either sprite is
// missing or has no texture.
void CHud::CopyPortraitRect(int sprite) {
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  if (sm == nullptr) return;
  const AnmSprite* from = sm->GetSprite(kPortraitSourceSprite);
  const AnmSprite* to = sm->GetSprite(sprite);
  if (from == nullptr || to == nullptr || from->m_nTextureSlot < 0 || to->m_nTextureSlot < 0) return;
  const platform::Rect src{static_cast<int32_t>(from->m_fLeft), static_cast<int32_t>(from->m_fTop),
                           static_cast<int32_t>(from->m_fRight), static_cast<int32_t>(from->m_fBottom)};
  const platform::Rect dst{static_cast<int32_t>(to->m_fLeft), static_cast<int32_t>(to->m_fTop),
                           static_cast<int32_t>(to->m_fRight), static_cast<int32_t>(to->m_fBottom)};
  sm->CopyTextureRect(HUD_PORTRAIT_SLOT, HUD_FRONT_SLOT, &dst, &src);
}

// ---- Start and step ------------------------------------------------------------------

void HudData::StartDialogue(int n) {
  // Negative numbers and numbers past the file's count start nothing.
  if (n < 0 || n >= dialogueFile.ScriptCount()) return;
  uint32_t count = 0;
  const DialogueInstruction* first = dialogueFile.Script(n, &count);
  // An empty script starts nothing and leaves the previous state untouched.
  if (first == nullptr || count == 0) return;
  DialogueState& d = dialogue;
  // The whole state is reset: portraits, lines, clock, wait, hold and offsets.
  d = DialogueState();
  d.scriptIndex = n;
  d.current = first;
  d.glyphSize = 15;
  // Text colors are indexed by speaker (the instruction's first argument).
  d.textColor[0] = 0xe8f0ffu;
  d.textColor[1] = 0xffe8f0u;
  d.secondColor[0] = d.secondColor[1] = 0;
  d.skipAllowed = 1;
  // Starting dialogue clears the field: bullets are cancelled, enemies are turned into points with
  // no popup cap, and items are collected.
  g_BulletManager.CancelAllBullets(1);
  g_EnemyManager.ConvertEnemiesToPoints(INT32_MAX, 0);  // no popup cap
  g_ItemManager.CollectAll();
  const int stage = g_GameManager.m_nStage;
  // Scripts 0, 10, 20 and so on, on stages 1–3 only, copy a portrait. For example, stage 2 copies
  // into sprite 1551 + 2 = 1553.
  if (n % 10 == 0 && stage >= 1 && stage <= 3) g_Hud.CopyPortraitRect(kDialoguePortraitSprite + 2 * (stage - 1));
}

// Returns -1 when no script runs or an end instruction has just run; otherwise 0.
int HudData::RunDialogue() {
  DialogueState& d = dialogue;
  if (d.scriptIndex < 0 || d.current == nullptr) return -1;
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  CGameManager& gm = g_GameManager;
  CSupervisor& sv = g_Supervisor;
  const GameComponents& c = Components();

  if (d.hold > 0) d.hold -= 1;
  // Skip moves the clock to the current instruction's time, so that instruction runs this frame.
  if (SkipHeld(d)) d.clock.current = d.current->time;
  if (g_Player.m_byBorderState != BORDER_NONE) g_Player.EndBorder();
  // Items are collected every dialogue frame unless the player is dying.
  if (g_Player.m_byState != PLAYER_DYING) g_ItemManager.CollectAll();

  bool stopped = false;  // the script rests on its current instruction
  // Every instruction whose time has come runs in order within one frame, until one stops the
  // script.
  while (!stopped && d.clock.current >= d.current->time) {
    const DialogueInstruction& in = *d.current;
    bool advance = true;
    if (!in.ignored) {
      switch (in.opcode) {
        case DIALOGUE_END:
          d.scriptIndex = DIALOGUE_NONE;
          d.current = nullptr;
          return -1;
        case DIALOGUE_PORTRAIT_SCRIPT: {
          // The reader marks any speaker outside 0–1 as ignored, so the index stays within the two
          // portraits.
          SprtInf* p = &d.portraits[in.a];
          if (sm != nullptr) sm->StartScript(p, (in.a == 0 ? kPortraitScript0 : kPortraitScript1) + in.b);
          // Portraits wider than 128 are shifted 112 to the left.
          d.portraitOffsetX[in.a] = p->m_pSprite != nullptr && p->m_pSprite->m_fWidth > 128.0f ? -112.0f : 0.0f;
          break;
        }
        case DIALOGUE_PORTRAIT_FACE: {
          SprtInf* p = &d.portraits[in.a];
          const int sprite = in.a == 0 ? HUD_PLAYER_FACE_BASE + in.b : HUD_BOSS_FACE_BASE + in.b;
          if (sm != nullptr) sm->SetSprite(p, sprite);
          const float w = p->m_pSprite != nullptr ? p->m_pSprite->m_fWidth : 0.0f;
          // Face width picks the offset: over 256 gives (-208, -50), over 128 gives -80 on x only,
          // anything else gives 0 on x.
          if (w > 256.0f) {
            d.portraitOffsetX[in.a] = -208.0f;
            d.portraitOffsetY[in.a] = -50.0f;
          } else if (w > 128.0f) {
            d.portraitOffsetX[in.a] = -80.0f;
          } else {
            d.portraitOffsetX[in.a] = 0.0f;
          }
          break;
        }
        case DIALOGUE_SPEECH:
        case DIALOGUE_CAPTION: {
          const bool speech = in.opcode == DIALOGUE_SPEECH;
          SprtInf* lines = speech ? d.lines : d.captions;
          SprtInf* line = &lines[in.b];
          if (sm != nullptr) {
            if (speech && in.b == 0 && d.lines[1].m_pScript != nullptr)
              sm->PrintToSprt(&d.lines[1], d.textColor[in.a], static_cast<int>(d.secondColor[in.a]), " ");
            sm->StartScript(line, (speech ? kSpeechScript : kCaptionScript) + in.b);
            line->m_bGlyphWidth = line->m_bGlyphHeight = d.glyphSize;
            const char* text = dialogueFile.Text(in);
            if (speech)
              sm->PrintToSprt(line, d.textColor[in.a], static_cast<int>(d.secondColor[in.a]), "%s", text);
            else
              sm->PrintToSprtRight(line, d.textColor[in.a], static_cast<int>(d.secondColor[in.a]), "%s", text);
          }
          // Each new line restarts the wait count.
          d.wait = 0;
          break;
        }
        case DIALOGUE_WAIT:
          if (SkipHeld(d)) break;
          if (d.wait >= kShotWaitFrames && (g_wGameInput & kShotKey) != 0 && (g_wGameInputPrev & kShotKey) == 0) break;
          // Example: with a = 30 and no input, the wait stops the script for 30 frames and moves
          // on during the 31st call. The clock does not tick meanwhile.
          if (d.wait >= in.a) break;
          d.wait += 1;
          advance = false;
          stopped = true;
          break;
        case DIALOGUE_INTERRUPT: {
          // The reader marks targets outside 0–3 as ignored.
          SprtInf* targets[4] = {&d.portraits[0], &d.portraits[1], &d.lines[0], &d.lines[1]};
          targets[in.a]->SetInterrupt(in.b);
          break;
        }
        case DIALOGUE_RELEASE_HOLD: d.hold += 1; break;
        case DIALOGUE_MUSIC: {
          SprtInf* title = &stageTitles[0];
          if (sm != nullptr) {
            // Stage 6 uses the title script after the usual one.
            sm->StartScript(title, gm.m_nStage == 6 ? kMusicTitleScript + 1 : kMusicTitleScript);
            sm->SetSprite(title, kMusicTitleSprite + in.a);
          }
          PlayDialogueMusic(in.a);
          break;
        }
        case DIALOGUE_STAGE_CLEAR:
          g_Hud.StartTally();
          // Below stage 6 the clear banner and capture are shown; stage 6 only sets the run
          // record's extend index to -1.
          if (gm.m_nStage < 6) {
            if (sm != nullptr) {
              sm->StartScript(&sprites[HUD_STAGE_CLEAR_SPRITE], kStageClearScript);
              sm->StartScript(&sprites[HUD_CAPTURE_SPRITE], kCaptureScript);
              CapturePlayfield(sm, sprites[HUD_CAPTURE_SPRITE]);
            }
          } else if (gm.m_pRunRecord != nullptr) {
            gm.m_pRunRecord->nExtendIndex = -1;
          }
          break;
        case DIALOGUE_STAY:
          advance = false;
          stopped = true;
          break;
        case DIALOGUE_LEAVE_STAGE:
          advance = false;
          stopped = true;
          // Once the stage is left, the instruction rests here: the request
          // is made once.
          if (d.scriptIndex == DIALOGUE_ENDING) break;
          // The shown score is brought up to the real score before the scene changes.
          if (gm.m_pRunRecord != nullptr) gm.m_pRunRecord->dwShownScore = gm.m_pRunRecord->dwScore;
          if (gm.m_nStage < 3) {
            // On stages below 3, a replay without data for the next stage returns to the title;
            // otherwise the extra banner is set and the next stage is requested.
            if (gm.IsReplay() && (c.replayHasStageData == nullptr || !c.replayHasStageData(gm.m_nStage + 1))) {
              sv.m_nNextScene = SCENE_GAME_TO_TITLE;
            } else {
              SprtInf* banner = &sprites[HUD_EXTRA_BANNER_SPRITE];
              banner->Initialize();
              if (sm != nullptr) sm->SetSprite(banner, kExtraBannerSprite);
              nextStageRequest = 1;
            }
          } else {
            // From stage 3 on, the result screen follows, or the title when in a replay.
            sv.m_nNextScene = gm.IsReplay() ? SCENE_GAME_TO_TITLE : SCENE_RESULT;
          }
          d.scriptIndex = DIALOGUE_ENDING;
          break;
        case DIALOGUE_FADE_MUSIC: sv.FadeOutBgm(4.0f); break;
        case DIALOGUE_SKIP_ALLOWED: d.skipAllowed = in.a != 0 ? 1 : 0; break;
        case DIALOGUE_WHITE_OUT:
          CScreenEffect::Create(SCREEN_EFFECT_FADE_OUT, kWhiteOutFrames, 0xffffff, 0, 0);
          sv.m_nSurroundRedraw = kWhiteOutFrames;
          break;
        default: break;  // higher opcodes are passed over
      }
    }
    // A run's last instruction is always an end, stay or leave, and none of these advance, so
    // current is not set to null here.
    if (advance) d.current = dialogueFile.Next(d.current);
  }
  // The clock ticks while the next instruction's time has not come; a wait
  // or a stop leaves it as it is.
  if (!stopped) d.clock.Tick();

  if (sm != nullptr) {
    // Sprite scripts run after the instructions, so a script started this frame takes its first
    // step this same frame.
    for (SprtInf* s : {&d.portraits[0], &d.portraits[1], &d.lines[0], &d.lines[1], &d.captions[0], &d.captions[1]})
      sm->RunScript(s);
  }
  // This also moves the clock past any instruction times below 60; those instructions run next
  // frame.
  if (d.clock.current < kBoxFrames && SkipHeld(d)) d.clock.current = kBoxFrames;
  return 0;
}

void HudData::DrawDialogue() {
  DialogueState& d = dialogue;
  SprtCtrlInf* sm = g_pSprtCtrlInf;
  // Nothing is drawn unless a script is running or the stage is being left.
  if (sm == nullptr || (d.scriptIndex < 0 && d.scriptIndex != DIALOGUE_ENDING)) return;
  // An ending state whose file was freed draws nothing.
  if (d.scriptIndex == DIALOGUE_ENDING && d.current == nullptr) return;
  const int stage = g_GameManager.m_nStage;
  // On stage 6, scripts 1 and 11 draw nothing at all.
  if (stage == 6 && (d.scriptIndex == 1 || d.scriptIndex == 11)) return;
  // Example: clock 45 with fraction 0.5 gives 48 × 45.5 / 60 = 36.4.
  const float h = d.clock.current < kBoxFrames
                      ? 48.0f * (static_cast<float>(d.clock.current) + d.clock.fraction) / static_cast<float>(kBoxFrames)
                      : 48.0f;
  sm->Draw(&d.portraits[0]);
  {
    SprtInf* p = &d.portraits[1];
    // The offset applies only while portrait 1 is drawn and is then undone, so its script's own
    // position is left as it was.
    const platform::Vector3 kept = p->m_vPos;
    p->m_vPos.x += d.portraitOffsetX[1];
    p->m_vPos.y += d.portraitOffsetY[1];
    sm->Draw(p);
    p->m_vPos = kept;
  }
  // Portraits are flushed before the box, so the box is drawn after them.
  sm->FlushBatch();
  const float x = g_GameManager.m_rcPlayField.x;
  // The box spans the play field from x + 16 to x + 368 and grows downward from y 384 by h.
  DrawGradientRect(ColoredRect{x + 16.0f, 384.0f, x + 384.0f - 16.0f, 384.0f + h}, 0xd0000000u, 0xd0000000u,
                   0x90000000u, 0x90000000u);
  // Lines and captions are drawn after the box.
  for (SprtInf* s : {&d.lines[0], &d.lines[1], &d.captions[0], &d.captions[1]}) sm->Draw(s);
}
