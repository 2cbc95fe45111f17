// The stage background's loading, script, cameras' keyframes, fog and
// sprites. Drawing is in stage/stage_draw.cpp.
#include "stage/stage_bg.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"
#include "game/game_link.h"
#include "graphics/sprite_manager.h"
#include "stage/effect_manager.h"

CStageBg g_StageBg;

namespace {

constexpr float kPi = 3.14159265f;

// Indexed by stage number; StdFileName keeps the index within 0 to 8.
const char* const kStdFileNames[9] = {
    "dummy",           "data/stage1.std", "data/stage2.std", "data/stage3.std", "data/stage4.std",
    "data/stage5.std", "data/stage6.std", "data/stage7.std", "data/stage8.std",
};

// Only stages 1 to 3 have a background sprite file; OnAdded indexes this by stage - 1.
const char* const kStageAnmNames[3] = {"data/stg1bg.anm", "data/stg2bg.anm", "data/stg3bg.anm"};

// Eye and facing map to their own vectors; any other channel number falls through to up.
platform::Vector3& Channel(StageCamera& c, int channel) {
  return channel == STAGE_CHANNEL_EYE ? c.eye : channel == STAGE_CHANNEL_FACING ? c.facing : c.up;
}

platform::Vector3 Vec(const StdInstr& in) { return platform::Vector3(in.F(0), in.F(1), in.F(2)); }

SprtCtrlInf* Sprites() { return g_pSprtCtrlInf; }

}  // namespace

const char* StdFileName(int stage) { return stage >= 0 && stage <= 8 ? kStdFileNames[stage] : nullptr; }

float StageCurveValue(int mode, float t) {
  float u;
  switch (mode) {
    case INTERP_EASE_OUT2: u = 1.0f - t; return 1.0f - u * u;
    case INTERP_EASE_OUT3: u = 1.0f - t; return 1.0f - u * u * u;
    case INTERP_EASE_OUT4: u = 1.0f - t; return 1.0f - u * u * u * u;
    case INTERP_EASE_IN2: return t * t;
    case INTERP_EASE_IN3: return t * t * t;
    case INTERP_EASE_IN4: return t * t * t * t;
    default: return t;
  }
}

// Cubic Hermite basis: at t = 0 only h00 is 1, giving from, and at t = 1 only h01 is 1, giving to.
// For example, from 0 to 1 with zero tangents at t = 0.5 gives 0.5·0 + 0.5·1 = 0.5.
float HermiteInterp(float from, float to, float startTangent, float endTangent, float t) {
  const float h00 = (t - 1.0f) * (t - 1.0f) * (2.0f * t + 1.0f);
  const float h01 = t * t * (3.0f - 2.0f * t);
  const float h10 = t * (1.0f - t) * (1.0f - t);
  const float h11 = t * t * (t - 1.0f);
  return h00 * from + h01 * to + h10 * startTangent + h11 * endTangent;
}

CStageBg::CStageBg() { ResetFields(); }

// Puts every field in its empty state without freeing anything, so a caller that may hold a loaded
// file runs UnloadStd first, as RegisterChain does.
void CStageBg::ResetFields() {
  m_pSprites = nullptr;
  m_BackdropA = SprtInf();
  m_BackdropB = SprtInf();
  // Zeroed at registration: a sprite number of 0 neither runs nor draws.
  m_BackdropA.m_nSprite = m_BackdropB.m_nSprite = 0;
  m_pFile = nullptr;
  m_nSpriteCount = m_nObjectCount = 0;
  m_ScriptClock.Start(0);
  m_nInstrIndex = 0;
  m_vStagePos = platform::Vector3(0.0f, 0.0f, 0.0f);
  m_dwClearColor = 0;
  m_Fog = m_FogFrom = m_FogTo = StageFog{0.0f, 0.0f, 0};
  m_nFogFrames = 0;
  m_FogClock.Start(0);
  m_nSpellBgState = m_nSpellBgCounter = m_nSpellBgCount = m_nSpellBgScriptOffset = 0;
  for (SprtInf& s : m_aSpellBgSprites) s = SprtInf();
  m_nLabelRequest = 0;
  // The target camera is zeroed byte by byte and copied into the other four, so all camera
  // snapshots start equal.
  std::memset(&m_CameraTo, 0, sizeof m_CameraTo);
  m_CameraFrom = m_CameraEndTangent = m_CameraStartTangent = m_Camera = m_CameraTo;
  for (int i = 0; i < STAGE_CHANNEL_COUNT; ++i) {
    m_anChannelFrames[i] = 0;
    m_aChannelClock[i].Start(0);
    m_anChannelMode[i] = 0;
  }
  m_bJumped = 0;
  m_dwTintRequest = 0;
  m_nTintHold = 0;
  m_nInstrBudget = 0;
  m_nSceneryShifts = 0;
  for (std::vector<LayerPlacement>& list : m_aLayerPlacements) list.clear();
}

// ---- Chain ------------------------------------------------------------------

int CStageBg::RegisterChain() {
  // Works on the global instance whatever object it is reached through.
  CStageBg* bg = &g_StageBg;
  // A registration over one still in place replaces it.
  CutChain();
  // The file is not loaded here; OnAdded loads it.
  bg->UnloadStd();
  bg->ResetFields();
  if (Sprites()) InstallCameraHooks(Sprites());
  bg->m_UpdateNode.SetCallback(&CStageBg::OnUpdate);
  bg->m_UpdateNode.onAdded = &CStageBg::OnAdded;
  bg->m_UpdateNode.onRemoved = &CStageBg::OnDeleted;
  bg->m_UpdateNode.argument = bg;
  // On failure this returns before either draw node is added.
  if (g_FrameChain.AddToUpdateChain(&bg->m_UpdateNode, STAGE_UPDATE_PRIORITY) != 0) return -1;
  bg->m_DrawBackNode.SetCallback(&CStageBg::OnDrawBack);
  bg->m_DrawBackNode.argument = bg;
  g_FrameChain.AddToDrawChain(&bg->m_DrawBackNode, STAGE_DRAW_BACK_PRIORITY);
  bg->m_DrawFrontNode.SetCallback(&CStageBg::OnDrawFront);
  bg->m_DrawFrontNode.argument = bg;
  g_FrameChain.AddToDrawChain(&bg->m_DrawFrontNode, STAGE_DRAW_FRONT_PRIORITY);
  return 0;
}

void CStageBg::CutChain() {
  CStageBg* bg = &g_StageBg;
  g_FrameChain.RemoveNode(&bg->m_UpdateNode);
  g_FrameChain.RemoveNode(&bg->m_DrawBackNode);
  g_FrameChain.RemoveNode(&bg->m_DrawFrontNode);
}

// Restarts the script at its first instruction, loads the stage's sprite file (stages 1 to 3 only)
// and its stage file, then sets the default fog and camera. Any failed load returns -1.
int32_t CStageBg::OnAdded(void* argument) {
  CStageBg* bg = static_cast<CStageBg*>(argument);
  bg->m_ScriptClock.Start(0);
  bg->m_nInstrIndex = 0;
  bg->m_vStagePos = platform::Vector3(0.0f, 0.0f, 0.0f);
  bg->m_nSpellBgState = SPELL_BG_NONE;
  bg->m_nFogFrames = 0;
  const int stage = *g_GameLink.pStage;
  if (stage >= 1 && stage <= 3) {
    if (!Sprites() || Sprites()->LoadAnm(STAGE_SPRITE_SLOT, kStageAnmNames[stage - 1], STAGE_SCRIPT_BASE) != 0)
      return -1;
  }
  const char* path = StdFileName(stage);
  if (!path || bg->LoadStd(path) != 0) return -1;
  bg->m_Fog = StageFog{200.0f, 500.0f, 0xFF000000u};
  StageCamera& c = bg->m_Camera;
  c.eye = platform::Vector3(0.0f, 0.0f, 1000.0f);
  c.facing = platform::Vector3(0.0f, 0.0f, 0.0f);
  c.up = platform::Vector3(0.0f, 1.0f, 0.0f);
  // Thirty degrees in radians.
  c.fov = kPi / 6.0f;
  // To and From start equal to the default camera, so the first key moves away from it.
  bg->m_CameraTo = c;
  bg->m_CameraFrom = c;
  for (int i = 0; i < STAGE_CHANNEL_COUNT; ++i) {
    bg->m_anChannelFrames[i] = 0;
    bg->m_aChannelClock[i].Start(0);
  }
  bg->m_nLabelRequest = 0;
  return 0;
}

int32_t CStageBg::OnDeleted(void* argument) {
  CStageBg* bg = static_cast<CStageBg*>(argument);
  // Releases every slot from STAGE_SPRITE_SLOT through 9, not only the one OnAdded loaded.
  if (Sprites())
    for (int slot = STAGE_SPRITE_SLOT; slot <= 9; ++slot) Sprites()->ReleaseAnm(slot);
  bg->UnloadStd();
  return 0;
}

int32_t CStageBg::OnUpdate(void* argument) {
  static_cast<CStageBg*>(argument)->Step();
  // The node always stays in the chain.
  return CHAIN_CONTINUE;
}

// ---- Loading ----------------------------------------------------------------

int CStageBg::LoadStd(const char* path) {
  UnloadStd();
  uint8_t* bytes = LoadFile(path, 0);
  // LastLoadedFileSize is the size of the buffer LoadFile just returned. The buffer is freed
  // whether parsing succeeded or not, and any failure logs one message.
  const int result = bytes ? LoadStdBuffer(bytes, static_cast<size_t>(LastLoadedFileSize)) : -1;
  std::free(bytes);
  if (result != 0) g_LogBuffer.Printf("ステージデータが見つかりません。データが壊れています\r\n");
  return result;
}

int CStageBg::LoadStdBuffer(const uint8_t* bytes, size_t size) {
  // Unloading first means a failure leaves nothing loaded.
  UnloadStd();
  StdData* file = new (std::nothrow) StdData();
  if (!file || ReadStdFile(bytes, size, file) != 0) {
    delete file;
    return -1;
  }
  // One instance per sprite record read (the header's count only caps them:
  // instances past the records would never be used, and the count alone
  // could make a file of a few bytes allocate 32,767 of them).
  const int32_t instances = static_cast<int32_t>(file->sprites.size());
  // At least one instance is allocated so the array is never of size 0, while m_nSpriteCount still
  // records 0.
  SprtInf* sprites = new (std::nothrow) SprtInf[instances > 0 ? instances : 1];
  if (!sprites) {
    delete file;
    return -1;
  }
  m_pFile = file;
  m_pSprites = sprites;
  m_nSpriteCount = instances;
  m_nObjectCount = file->ObjectCount();
  // Caps how many instructions one RunScript call may run: twice the count plus one, plus 16. For
  // example, 100 instructions give 218. A jump back to an instruction whose time has already
  // passed then stops at the cap instead of holding the frame.
  m_nInstrBudget = 2 * (file->InstrCount() + 1) + 16;
  for (size_t i = 0; i < file->placements.size(); ++i) {
    const StdPlacement& pl = file->placements[i];
    const StdObject& obj = file->objects[pl.object];
    // A placement whose object lies on a layer outside 0 to STAGE_LAYER_COUNT - 1 gets no entry in
    // any layer list.
    if (obj.layer < 0 || obj.layer >= STAGE_LAYER_COUNT) continue;
    // The terms of the layer draw's culling as it takes them.
    m_aLayerPlacements[obj.layer].push_back(LayerPlacement{static_cast<int32_t>(i), obj.pos + pl.pos, obj.size / 2.0f,
                                                           platform::Vec3Length(&obj.size) / 2.0f + 880.0f});
  }
  // Each object starts marked running and each of its sprites starts its script at the origin;
  // UpdateObjects clears the mark later.
  for (StdObject& o : file->objects) {
    o.flags |= STD_OBJECT_RUNNING;
    for (int k = 0; k < o.spriteCount; ++k) {
      StdSprite& sp = file->sprites[o.firstSprite + k];
      if (Sprites()) Sprites()->StartScriptAtOrigin(&m_pSprites[sp.instance], STAGE_SCRIPT_BASE + sp.script);
    }
  }
  return 0;
}

// Deleting null does nothing, so this can run with nothing loaded or run twice.
void CStageBg::UnloadStd() {
  delete[] m_pSprites;
  m_pSprites = nullptr;
  delete m_pFile;
  m_pFile = nullptr;
  m_nSpriteCount = m_nObjectCount = 0;
  for (std::vector<LayerPlacement>& list : m_aLayerPlacements) list.clear();
}

const char* CStageBg::MusicPath(int i) const {
  // Null when no file is loaded or the index is outside the music table.
  return m_pFile && i >= 0 && i < STD_MUSIC_COUNT ? m_pFile->music[i] : nullptr;
}

// ---- Script -------------------------------------------------------------------

void CStageBg::Key(int channel, const platform::Vector3& v) {
  // The old target becomes From and the key becomes To. With no interpolation running on the
  // channel, the camera takes the key at once.
  Channel(m_CameraFrom, channel) = Channel(m_CameraTo, channel);
  Channel(m_CameraTo, channel) = v;
  if (m_anChannelFrames[channel] == 0) Channel(m_Camera, channel) = v;
}

void CStageBg::StartChannel(int channel, int32_t frames, int32_t mode) {
  m_anChannelFrames[channel] = frames;
  m_anChannelMode[channel] = mode;
  // Restarting the clock makes the move last `frames` counted from now.
  m_aChannelClock[channel].Start(0);
}

void CStageBg::Execute(const StdInstr& in, bool* jumped) {
  switch (in.op) {
    case STD_OP_POSITION: m_vStagePos = Vec(in); break;
    case STD_OP_FOG:
      // The colour is argument 0 and the start and end distances are arguments 1 and 2. For a
      // visible fade, FOG_FADE must come before FOG: the fade copies the current fog into From and
      // FOG then sets the new target. In the other order From and To are equal.
      m_Fog = StageFog{in.F(1), in.F(2), in.C(0)};
      m_FogTo = m_Fog;
      break;
    case STD_OP_FOG_FADE:
      m_FogFrom = m_Fog;
      m_nFogFrames = in.I(0);
      m_FogClock.Start(0);
      break;
    case STD_OP_JUMP:
      // Sets the index to argument 0 and the clock to argument 1, and stops the eye move. The flag
      // makes the next eye key record how far the scenery must shift.
      m_nInstrIndex = in.I(0);
      m_ScriptClock.Start(in.I(1));
      m_anChannelFrames[STAGE_CHANNEL_EYE] = 0;
      m_bJumped = 1;
      *jumped = true;
      break;
    case STD_OP_EYE_KEY:
      // The first eye key after a jump queues the new eye minus the old eye target for the scenery
      // effects; a target z of 1000 and a key z of 200 give a shift of -800. The queue is flushed
      // first when it is full.
      if (m_bJumped) {
        if (m_nSceneryShifts == kSceneryShiftPool) FlushSceneryShifts();
        m_aSceneryShifts[m_nSceneryShifts++] = Vec(in) - m_CameraTo.eye;
        m_bJumped = 0;
      }
      Key(STAGE_CHANNEL_EYE, Vec(in));
      break;
    case STD_OP_EYE_INTERP: StartChannel(STAGE_CHANNEL_EYE, in.I(0), in.I(1)); break;
    case STD_OP_FACING_KEY: Key(STAGE_CHANNEL_FACING, Vec(in)); break;
    case STD_OP_FACING_INTERP: StartChannel(STAGE_CHANNEL_FACING, in.I(0), in.I(1)); break;
    case STD_OP_UP_KEY: Key(STAGE_CHANNEL_UP, Vec(in)); break;
    case STD_OP_UP_INTERP: StartChannel(STAGE_CHANNEL_UP, in.I(0), in.I(1)); break;
    case STD_OP_FOV_KEY:
      // The same From, To and instant-set rule as Key, on the single fov float.
      m_CameraFrom.fov = m_CameraTo.fov;
      m_CameraTo.fov = in.F(0);
      if (m_anChannelFrames[STAGE_CHANNEL_FOV] == 0) m_Camera.fov = in.F(0);
      break;
    case STD_OP_FOV_INTERP: StartChannel(STAGE_CHANNEL_FOV, in.I(0), in.I(1)); break;
    case STD_OP_CLEAR_COLOR: m_dwClearColor = in.C(0); break;
    case STD_OP_EYE_FROM: m_CameraFrom.eye = Vec(in); break;
    case STD_OP_EYE_TO: m_CameraTo.eye = Vec(in); break;
    case STD_OP_EYE_START_TANGENT: m_CameraStartTangent.eye = Vec(in); break;
    case STD_OP_EYE_END_TANGENT: m_CameraEndTangent.eye = Vec(in); break;
    // A Hermite move uses whatever From, To and tangents the separate instructions last set; a key
    // instruction also moves From.
    case STD_OP_EYE_HERMITE: StartChannel(STAGE_CHANNEL_EYE, in.I(0), INTERP_HERMITE); break;
    case STD_OP_FACING_FROM: m_CameraFrom.facing = Vec(in); break;
    case STD_OP_FACING_TO: m_CameraTo.facing = Vec(in); break;
    case STD_OP_FACING_START_TANGENT: m_CameraStartTangent.facing = Vec(in); break;
    case STD_OP_FACING_END_TANGENT: m_CameraEndTangent.facing = Vec(in); break;
    case STD_OP_FACING_HERMITE: StartChannel(STAGE_CHANNEL_FACING, in.I(0), INTERP_HERMITE); break;
    case STD_OP_UP_FROM: m_CameraFrom.up = Vec(in); break;
    case STD_OP_UP_TO: m_CameraTo.up = Vec(in); break;
    case STD_OP_UP_START_TANGENT: m_CameraStartTangent.up = Vec(in); break;
    case STD_OP_UP_END_TANGENT: m_CameraEndTangent.up = Vec(in); break;
    case STD_OP_UP_HERMITE: StartChannel(STAGE_CHANNEL_UP, in.I(0), INTERP_HERMITE); break;
    case STD_OP_BACKDROP_A:
    case STD_OP_BACKDROP_B: {
      SprtInf* b = in.op == STD_OP_BACKDROP_A ? &m_BackdropA : &m_BackdropB;
      // A negative argument sets the sprite number to -1, which Step skips just as it skips 0.
      if (in.I(0) >= 0) {
        if (Sprites()) Sprites()->StartScriptAtOrigin(b, STAGE_SCRIPT_BASE + in.I(0));
      } else {
        b->m_nSprite = -1;
      }
      break;
    }
    default: break;  // 3 is handled by the loop; 31 and unknown opcodes do nothing
  }
}

void CStageBg::RunScript() {
  // Step only calls this with a file loaded.
  const std::vector<StdInstr>& script = m_pFile->script;
  const int count = m_pFile->InstrCount();
  // A request for a label the script holds jumps there; one it does not
  // hold is dropped and the script goes on where it stands.
  if (m_nLabelRequest != 0) {
    // Goes to the instruction after the first matching label and sets the clock to that label's
    // time, so instructions timed at or before it run at once.
    for (int i = 0; i < count; ++i) {
      if (script[i].op == STD_OP_LABEL && script[i].I(0) == m_nLabelRequest) {
        m_nInstrIndex = i + 1;
        m_ScriptClock.Start(script[i].time);
        break;
      }
    }
    m_nLabelRequest = 0;
  }
  int budget = m_nInstrBudget;
  // Runs each instruction whose time the clock has reached, up to the cap. An index outside the
  // script ends the loop and leaves the script stopped there.
  while (m_nInstrIndex >= 0 && m_nInstrIndex < count && budget-- > 0) {
    const StdInstr& in = script[m_nInstrIndex];
    if (in.time > m_ScriptClock.current) break;
    if (in.op == STD_OP_WAIT_LABEL) {
      // With no request pending, a wait-label instruction ends the run with the index left on it,
      // and Step then holds the clock.
      if (m_nLabelRequest == 0) break;
      m_nLabelRequest = 0;
      ++m_nInstrIndex;
      continue;
    }
    bool jumped = false;
    Execute(in, &jumped);
    if (!jumped) ++m_nInstrIndex;
  }
  // The shifts queued this frame go out once, after the loop.
  FlushSceneryShifts();
}

void CStageBg::FlushSceneryShifts() {
  g_EffectManager.ShiftSceneryEffects(m_aSceneryShifts, m_nSceneryShifts);
  m_nSceneryShifts = 0;
}

void CStageBg::InterpolateCamera(int channel, platform::Vector3* out, const platform::Vector3& from,
                                 const platform::Vector3& to, const platform::Vector3& startTangent,
                                 const platform::Vector3& endTangent) {
  // Ticks the channel clock and blends by (frames elapsed plus the sub-frame fraction) / length;
  // with 60 frames, a clock at 30 gives t = 0.5. When the clock has reached the length, t is 1,
  // the value lands on the target, and the length is set to 0, which stops the channel.
  ScaledTimer& clock = m_aChannelClock[channel];
  float t;
  if (clock.current < m_anChannelFrames[channel]) {
    clock.Tick();
    t = (static_cast<float>(clock.current) + clock.fraction) / static_cast<float>(m_anChannelFrames[channel]);
  } else {
    clock.current = m_anChannelFrames[channel];
    m_anChannelFrames[channel] = 0;
    t = 1.0f;
  }
  const int mode = m_anChannelMode[channel];
  // Hermite applies only to the vector channels; the fov channel always eases.
  if (mode == INTERP_HERMITE && channel != STAGE_CHANNEL_FOV) {
    out->x = HermiteInterp(from.x, to.x, startTangent.x, endTangent.x, t);
    out->y = HermiteInterp(from.y, to.y, startTangent.y, endTangent.y, t);
    out->z = HermiteInterp(from.z, to.z, startTangent.z, endTangent.z, t);
  } else {
    const float s = StageCurveValue(mode, t);
    out->x = from.x + s * (to.x - from.x);
    out->y = from.y + s * (to.y - from.y);
    out->z = from.z + s * (to.z - from.z);
  }
}

void CStageBg::StepChannels() {
  // Only channels with a running move are touched, so keys set without a move stay as they are.
  for (int ch = STAGE_CHANNEL_EYE; ch <= STAGE_CHANNEL_UP; ++ch) {
    if (m_anChannelFrames[ch] == 0) continue;
    InterpolateCamera(ch, &Channel(m_Camera, ch), Channel(m_CameraFrom, ch), Channel(m_CameraTo, ch),
                      Channel(m_CameraStartTangent, ch), Channel(m_CameraEndTangent, ch));
  }
  if (m_anChannelFrames[STAGE_CHANNEL_FOV] != 0) {
    // The same timing on one float; Hermite reads as linear here.
    platform::Vector3 from(m_CameraFrom.fov, 0.0f, 0.0f), to(m_CameraTo.fov, 0.0f, 0.0f), zero(0.0f, 0.0f, 0.0f);
    platform::Vector3 out = zero;
    InterpolateCamera(STAGE_CHANNEL_FOV, &out, from, to, zero, zero);
    m_Camera.fov = out.x;
  }
  // Recomputed every frame, so it also follows a facing key that is set with no move.
  platform::Vec3Normalize(&m_Camera.facingNormalized, &m_Camera.facing);
}

void CStageBg::StepFog() {
  if (m_nFogFrames == 0) return;
  m_FogClock.Tick();
  // A negative length finishes at once.
  float t = m_nFogFrames > 0 ? (static_cast<float>(m_FogClock.current) + m_FogClock.fraction) /
                                   static_cast<float>(m_nFogFrames)
                             : 1.0f;
  if (t > 1.0f) t = 1.0f;
  platform::Color c = 0;
  // Each of the four colour bytes is blended separately and truncated: a byte going from 0x00 to
  // 0xFF at t = 0.5 gives 127.
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((m_FogFrom.color >> shift) & 0xFF);
    const float b = static_cast<float>((m_FogTo.color >> shift) & 0xFF);
    c |= static_cast<platform::Color>(static_cast<uint8_t>(static_cast<int>(a + t * (b - a)))) << shift;
  }
  m_Fog.color = c;
  m_Fog.start = m_FogFrom.start + t * (m_FogTo.start - m_FogFrom.start);
  m_Fog.end = m_FogFrom.end + t * (m_FogTo.end - m_FogFrom.end);
  if (m_FogClock.current >= m_nFogFrames) m_nFogFrames = 0;
}

void CStageBg::UpdateObjects() {
  SprtCtrlInf* mgr = Sprites();
  if (!mgr) return;
  for (StdObject& o : m_pFile->objects) {
    if (!(o.flags & STD_OBJECT_RUNNING)) continue;
    int running = 0;
    for (int k = 0; k < o.spriteCount; ++k) {
      const StdSprite& sp = m_pFile->sprites[o.firstSprite + k];
      SprtInf* s = &m_pSprites[sp.instance];
      // Only drawn or updated sprites run their scripts. Any sprite still holding a script counts
      // as running, and an object stops only when none of its sprites holds one.
      if (sp.type == STD_SPRITE_DRAWN || sp.type == STD_SPRITE_UPDATED) mgr->RunScript(s);
      if (s->m_pScript) ++running;
    }
    if (running == 0) o.flags &= static_cast<uint8_t>(~STD_OBJECT_RUNNING);
  }
}

void CStageBg::Step() {
  if (!m_pFile) return;
  // The script runs before the clock ticks, so instructions at time 0 run on the first frame.
  RunScript();
  StepChannels();
  StepFog();
  const int count = m_pFile->InstrCount();
  const bool waiting = m_nInstrIndex >= 0 && m_nInstrIndex < count &&
                       m_pFile->script[m_nInstrIndex].op == STD_OP_WAIT_LABEL;
  if (!waiting) m_ScriptClock.Tick();
  UpdateObjects();
  SprtCtrlInf* mgr = Sprites();
  if (m_nSpellBgState >= SPELL_BG_FADING_IN) {
    // Once the spell background is fading in, the state advances a single step on the frame the
    // counter equals STAGE_SPELL_BG_FADE_FRAMES. At most STAGE_SPELL_BG_SPRITES sprites run.
    if (m_nSpellBgCounter == STAGE_SPELL_BG_FADE_FRAMES) ++m_nSpellBgState;
    ++m_nSpellBgCounter;
    int n = m_nSpellBgCount;
    if (n > STAGE_SPELL_BG_SPRITES) n = STAGE_SPELL_BG_SPRITES;
    if (mgr && n > 0) mgr->RunSprts(m_aSpellBgSprites, n);
  }
  if (mgr) {
    // Only positive sprite numbers run: 0 after a reset and -1 after a negative backdrop
    // instruction are both skipped.
    if (m_BackdropA.m_nSprite > 0) mgr->RunScript(&m_BackdropA);
    if (m_BackdropB.m_nSprite > 0) mgr->RunScript(&m_BackdropB);
  }
}
