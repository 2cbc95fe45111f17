// The enemy lasers: start, the three timed phases with their widths, alphas
// and hit windows, the early fade of a cancel, the items along a beam and
// the beam and glow draws.
#include <cmath>
#include <cstring>

#include "bullets/bullet_manager.h"
#include "bullets/item_manager.h"
#include "core/angle.h"
#include "core/supervisor.h"
#include "game/game_manager.h"
#include "graphics/sprite_manager.h"
#include "player/player.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kBeamScript = 522;
constexpr int kBeamTypes = 5;  // 527 on are the bullets' cancel scripts
constexpr int kGlowSprite = 658;
constexpr float kTailLimit = 640.0f;
constexpr int kGrazeEvery = 12;
constexpr float kGlowReach = 16.0f;

float Speed() { return g_Supervisor.m_fGameSpeed; }
float Frames(const ScaledTimer& t) { return static_cast<float>(t.current) + t.fraction; }

// True only for a sprite whose texture slot lies in the bullet slot range; null gives false.
bool InBulletFile(const AnmSprite* r) {
  return r != nullptr && r->m_nTextureSlot >= BULLET_SPRITE_SLOT && r->m_nTextureSlot <= BULLET_LAST_SLOT;
}

}  // namespace

// A new laser is zeroed and not in use; its generation counts up from 0 with each spawn into the
// slot.
CLaser::CLaser() : m_tmPhase() {
  m_vOrigin = platform::Vector3(0.0f, 0.0f, 0.0f);
  m_fAngle = m_fTail = m_fTip = m_fMaxLength = m_fWidth = m_fCurWidth = m_fSpeed = 0.0f;
  m_nWarmupFrames = m_nHitStart = m_nActiveFrames = m_nFadeFrames = m_nHitEnd = 0;
  m_bInUse = 0;
  m_dwGeneration = 0;
  m_wFlags = 0;
  m_wColor = 0;
  m_byPhase = 0;
  m_byGlowFlag = 0;
}

// Returns the first free slot of m_aLasers, or the spare with m_bInUse cleared when the spawn is
// refused, so the caller always has a laser it may write into.
CLaser* CBulletManager::SpawnLaser(LaserSpawnInfo& info) {
  CLaser* spare = &m_SpareLaser;
  spare->m_bInUse = 0;
  // Refused lasers get the spare: what the caller then writes into it is
  // never updated or drawn, and no live laser is steered by mistake.
  if (m_nNoSpawnFrames != 0 && (info.flags & LASER_FLAG_PROTECTED) == 0) return spare;
  CLaser* l = nullptr;
  for (CLaser& candidate : m_aLasers)
    if (!candidate.m_bInUse) {
      l = &candidate;
      break;
    }
  if (!l) return spare;
  // Script data outside the beam scripts and the glow map is refused.
  if (info.type < 0 || info.type >= kBeamTypes || info.color < 0 || info.color >= 16) return spare;
  // Without a sprite manager the sprite setup is skipped and the laser still starts.
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  if (sprites) {
    const uint8_t* script = sprites->GetScript(kBeamScript + info.type);
    const int slot = script ? sprites->ScriptSlot(script) : -1;
    // A missing script gives slot -1 and fails the same range test as a script outside the bullet
    // slots.
    if (slot < BULLET_SPRITE_SLOT || slot > BULLET_LAST_SLOT) return spare;
    sprites->StartScript(&l->m_sprBeam, kBeamScript + info.type);
    // Both the coloured beam sprite and the glow sprite must lie in the bullet file; the slot is
    // left not in use, with its beam sprite reset, when either does not.
    if (!InBulletFile(sprites->GetSprite(l->m_sprBeam.m_nSprite + info.color)) ||
        !InBulletFile(sprites->GetSprite(kGlowSprite + SpawnFlashColorMapSmall[info.color]))) {
      l->m_sprBeam = SprtInf();
      return spare;
    }
    // The colour is an offset from the script's first sprite: colour 3 takes the fourth sprite.
    sprites->SetSprite(&l->m_sprBeam, l->m_sprBeam.m_nSprite + info.color);
    l->m_sprGlow.Initialize();
    sprites->SetSprite(&l->m_sprGlow, kGlowSprite + SpawnFlashColorMapSmall[info.color]);
    l->m_sprGlow.m_dwFlags |= SprtFlags::Additive;
  }
  l->m_vOrigin = info.pos;
  l->m_wColor = info.color;
  l->m_bInUse = 1;
  // Bumped only on an accepted spawn; the spare's generation never changes here.
  l->m_dwGeneration += 1;
  // An angle or a speed a script could not compute counts as 0.
  const float angle = FiniteOrZero(info.angle1);
  l->m_fAngle = angle;
  // With aim mode 0, angle1 is an offset added to the direction from the spawn point to the
  // player.
  if (info.aimMode == 0) l->m_fAngle = angle + g_Player.AngleToPlayer(info.pos.x, info.pos.y);
  l->m_wFlags = static_cast<uint16_t>(info.flags & 0xffffu);
  l->m_tmPhase.Start(0);
  l->m_fTail = info.tailStart;
  l->m_fTip = info.tipStart;
  l->m_fMaxLength = info.maxLength;
  l->m_fWidth = info.width;
  l->m_fSpeed = FiniteOrZero(info.speed1);
  l->m_nWarmupFrames = info.warmupFrames;
  l->m_nActiveFrames = info.activeFrames;
  l->m_nFadeFrames = info.fadeFrames;
  l->m_nHitStart = info.hitStartFrame;
  l->m_nHitEnd = info.hitEndFrame;
  l->m_fCurWidth = l->m_fWidth;
  l->m_byGlowFlag = 0;
  // Zero warmup frames start the beam already active.
  l->m_byPhase = l->m_nWarmupFrames == 0 ? LASER_ACTIVE : LASER_WARMUP;
  return l;
}

// Jumps straight to the fade with its timer at 0, and fades from the width reached so far: a beam
// cancelled at a warmup width of 1.2 shrinks from 1.2, not from its full width.
void CLaser::StartFade() {
  m_byPhase = LASER_FADE;
  m_tmPhase.Start(0);
  m_fWidth = m_fCurWidth;
}

void CLaser::DropItems(int type, int motion) const {
  // More items than the pool holds cannot appear: the loop stops there, so
  // a beam of any length (or a tail too far out for a 32-unit step to
  // move) costs a bounded number of spawns.
  const float c = std::cos(m_fAngle), s = std::sin(m_fAngle);
  int n = 0;
  // One item every 32 units from tail to tip: tail 0 and tip 100 give items at 0, 32, 64 and 96.
  for (float d = m_fTail; d < m_fTip && n <= ITEM_POOL; d += 32.0f, ++n)
    g_ItemManager.SpawnItem(platform::Vector3(m_vOrigin.x + c * d, m_vOrigin.y + s * d, 0.0f), type, motion);
}

void CBulletManager::UpdateLasers() {
  for (CLaser& l : m_aLasers)
    if (l.m_bInUse) l.Update();
}

void CLaser::Update() {
  // An origin that is not finite (from script data) lies outside the field:
  // the beam ends there.
  if (!std::isfinite(m_vOrigin.x) || !std::isfinite(m_vOrigin.y)) {
    m_bInUse = 0;
    return;
  }
  m_fTip += m_fSpeed * Speed();
  // The length is capped by dragging the tail forward: max length 100, tail 0 and tip 105 give
  // tail 5.
  if (m_fTip - m_fTail > m_fMaxLength) m_fTail = m_fTip - m_fMaxLength;
  if (m_fTail < 0.0f) m_fTail = 0.0f;

  const AnmSprite* r = m_sprBeam.m_pSprite;
  // A missing sprite or a zero size falls back to 16, so the scales below never divide by zero.
  const float spriteW = r && r->m_fWidth != 0.0f ? r->m_fWidth : 16.0f;
  const float spriteH = r && r->m_fHeight != 0.0f ? r->m_fHeight : 16.0f;
  m_sprBeam.m_fScaleX = m_fWidth / spriteW;
  // The length runs along the sprite's Y axis, hence the quarter turn added to the angle on the
  // next line.
  m_sprBeam.m_fScaleY = (m_fTip - m_fTail) / spriteH;
  m_sprBeam.m_vRotation.z = WrapAngle(m_fAngle, kPi / 2.0f);
  m_sprBeam.m_dwFlags |= SprtFlags::RotationDirty | SprtFlags::ScaleDirty;

  platform::Vector3 centre(m_vOrigin.x + m_fTail + (m_fTip - m_fTail) / 2.0f, m_vOrigin.y, 0.0f);
  platform::Vector3 size(m_fTip - m_fTail, m_fWidth / 2.0f, 0.0f);
  auto hitTest = [&]() {
    // The last argument is 1 on every 12th frame of the phase, frame 0 included.
    g_Player.CheckLaserHit(centre, size, m_vOrigin, m_fAngle, m_tmPhase.current % kGrazeEvery == 0 ? 1 : 0);
  };

  if (m_byPhase == LASER_WARMUP) {
    const float t = Frames(m_tmPhase);
    if (m_wFlags & LASER_FLAG_ALPHA) {
      // Alpha ramps from 0 to 255 over the warmup with the colour bits cleared: 30 warmup frames
      // at t 15 give 127.
      const int a = static_cast<int>(t * 255.0f / static_cast<float>(m_nWarmupFrames));
      m_sprBeam.m_dwColor = static_cast<uint32_t>(a < 255 ? a : 255) << 24;
    } else {
      // Only the last 30 warmup frames widen: with 90 warmup frames the beam stays 1.2 wide
      // through frame 60, then takes t × width / 90; with 30 or fewer only frame 0 is thin.
      const int thin = m_nWarmupFrames - (m_nWarmupFrames < 30 ? m_nWarmupFrames : 30);
      const float w = m_tmPhase.current <= thin ? 1.2f : t * m_fWidth / static_cast<float>(m_nWarmupFrames);
      m_fCurWidth = w;
      m_sprBeam.m_fScaleX = w / 16.0f;
      size.x = w / 2.0f;
    }
    if (m_tmPhase.current >= m_nHitStart) hitTest();
    // No else follows, so the active block below runs in this same update with its timer at 0.
    if (m_tmPhase.current >= m_nWarmupFrames) {
      m_tmPhase.Start(0);
      m_byPhase = LASER_ACTIVE;
      m_fCurWidth = m_fWidth;
    }
  }
  if (m_byPhase == LASER_ACTIVE) {
    hitTest();
    if (m_tmPhase.current >= m_nActiveFrames) {
      m_tmPhase.Start(0);
      m_byPhase = LASER_FADE;
      // With no fade frames the laser ends the moment its active time runs out.
      if (m_nFadeFrames == 0) {
        m_bInUse = 0;
        return;
      }
    }
  }
  if (m_byPhase == LASER_FADE) {
    const float t = Frames(m_tmPhase);
    // Skips the ramps when there are no fade frames, which only StartFade can bring here, avoiding
    // a division by zero.
    if (m_nFadeFrames > 0) {
      if (m_wFlags & LASER_FLAG_ALPHA) {
        const int a = static_cast<int>(t * 255.0f / static_cast<float>(m_nFadeFrames));
        m_sprBeam.m_dwColor = static_cast<uint32_t>(255 - (a < 255 ? a : 255)) << 24;
      } else {
        // Width shrinks linearly to 0: width 32, 16 fade frames and t 4 give 24.
        const float w = m_fWidth - t * m_fWidth / static_cast<float>(m_nFadeFrames);
        m_sprBeam.m_fScaleX = w / 16.0f;
        size.x = w / 2.0f;
      }
    }
    // In the fade, hits count only while the fade timer is below m_nHitEnd.
    if (m_tmPhase.current < m_nHitEnd) hitTest();
    if (m_tmPhase.current >= m_nFadeFrames) {
      m_bInUse = 0;
      return;
    }
  }
  // Ending here still lets the tick and script below run for this frame.
  if (m_fTail >= kTailLimit) m_bInUse = 0;
  // Ticked after the phase logic, so every phase first sees frame 0.
  m_tmPhase.Tick();
  if (g_pSprtCtrlInf) g_pSprtCtrlInf->RunScript(&m_sprBeam);
}

void CLaser::Draw() {
  SprtCtrlInf* sprites = g_pSprtCtrlInf;
  // Play-field positions are shifted by the field's corner into screen coordinates.
  const float ox = g_GameManager.m_rcPlayField.x, oy = g_GameManager.m_rcPlayField.y;
  const float c = std::cos(m_fAngle), s = std::sin(m_fAngle);
  const float mid = m_fTail + (m_fTip - m_fTail) / 2.0f;
  m_sprBeam.m_vPos = platform::Vector3(m_vOrigin.x + c * mid + ox, m_vOrigin.y + s * mid + oy, 0.05f);
  sprites->DrawRotated(&m_sprBeam);
  // The glow sits on the tail while the tail is within 16 units of the origin or the beam does not
  // move; a set glow flag hides it during warmup.
  if ((m_fTail < kGlowReach || m_fSpeed == 0.0f) && !(m_byGlowFlag && m_byPhase == LASER_WARMUP)) {
    m_sprGlow.m_vPos = platform::Vector3(m_vOrigin.x + c * m_fTail + ox, m_vOrigin.y + s * m_fTail + oy, 0.05f);
    m_sprGlow.m_dwColor = m_sprBeam.m_dwColor | 0xff000000u;
    // The glow shrinks as the tail leaves the origin: width 20 and tail 8 give 2 × 8 / 16 = 1; a
    // tail at or past 16, possible only for a still beam, falls back to width / 10.
    float scale = (m_fWidth / 10.0f) * (kGlowReach - m_fTail) / kGlowReach;
    if (scale <= 0.0f) scale = m_fWidth / 10.0f;
    m_sprGlow.m_fScaleX = m_sprGlow.m_fScaleY = scale;
    sprites->DrawRotated(&m_sprGlow);
  }
}
