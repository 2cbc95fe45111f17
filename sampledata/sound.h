// Sound effects for the sample data: a small synthesiser and the recipe of
// each effect (the music is in sampledata/music.h).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sampledata/canvas.h"

namespace sampledata {

constexpr float kPi = 3.14159265f;

// ---- Sound effects -------------------------------------------------------

enum class Wave { Sine, Square, Saw, Noise };

// One effect: a tone (optionally stepping through an arpeggio) gliding from
// f0 to f1 with an attack and an exponential-ish decay, mixed with noise.
struct SfxRecipe {
  Wave wave;
  float f0, f1;     // Hz at start and end of the glide
  int ms;           // length
  int attackMs;
  float decay;      // envelope power: 1 linear, higher falls faster
  float noise;      // 0..1 share of noise
  int arpSteps;     // 0: none; else the tone steps every ms / arpSteps
  int arpInterval;  // semitones per arpeggio step
  float vibrato;    // depth in semitones (6 Hz)
  float gain;
};

inline float Oscillator(Wave wave, float phase, Lcg& rng) {
  float p = phase - std::floor(phase);
  switch (wave) {
    case Wave::Sine: return std::sin(2.0f * kPi * p);
    case Wave::Square: return p < 0.5f ? 0.6f : -0.6f;
    case Wave::Saw: return (2.0f * p - 1.0f) * 0.7f;
    case Wave::Noise: return rng.Signed();
  }
  return 0.0f;
}

// 16-bit mono samples at `rate`.
inline std::vector<int16_t> SynthesizeSfx(const SfxRecipe& r, uint32_t rate, uint32_t seed) {
  Lcg rng(seed);
  int count = static_cast<int>(static_cast<int64_t>(rate) * r.ms / 1000);
  std::vector<int16_t> out(static_cast<size_t>(count));
  float phase = 0.0f, low = 0.0f;
  int attack = std::max(1, static_cast<int>(static_cast<int64_t>(rate) * r.attackMs / 1000));
  for (int i = 0; i < count; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(count);
    float f = r.f0 * std::pow(r.f1 / r.f0, t);
    if (r.arpSteps > 0) {
      int step = std::min(r.arpSteps - 1, static_cast<int>(t * static_cast<float>(r.arpSteps)));
      f *= std::pow(2.0f, static_cast<float>(step * r.arpInterval) / 12.0f);
    }
    if (r.vibrato > 0.0f) {
      float sec = static_cast<float>(i) / static_cast<float>(rate);
      f *= std::pow(2.0f, r.vibrato * std::sin(2.0f * kPi * 6.0f * sec) / 12.0f);
    }
    phase += f / static_cast<float>(rate);
    float tone = Oscillator(r.wave, phase, rng);
    // Noise through a one-pole low pass tuned by the current frequency.
    float k = std::min(1.0f, f / static_cast<float>(rate) * 6.0f);
    low += (rng.Signed() - low) * k;
    float s = tone * (1.0f - r.noise) + low * r.noise * 1.8f;
    float env = i < attack ? static_cast<float>(i) / static_cast<float>(attack) : 1.0f;
    env *= std::pow(1.0f - t, r.decay);
    float v = s * env * r.gain;
    out[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32000.0f);
  }
  return out;
}

// The 30 sound-effect waves, in wave-number order.
inline const SfxRecipe* SfxRecipes() {
  static const SfxRecipe table[30] = {
      {Wave::Square, 1400, 900, 45, 1, 2.0f, 0.10f, 0, 0, 0, 0.25f},   // player shot
      {Wave::Saw, 420, 90, 260, 1, 1.5f, 0.55f, 0, 0, 0, 0.70f},       // enemy down
      {Wave::Saw, 900, 60, 700, 2, 1.2f, 0.50f, 0, 0, 0.3f, 0.80f},    // player down
      {Wave::Sine, 500, 1500, 120, 2, 1.0f, 0.00f, 0, 0, 0, 0.50f},    // power small
      {Wave::Sine, 700, 2100, 140, 2, 1.0f, 0.00f, 0, 0, 0, 0.50f},    // power large
      {Wave::Sine, 880, 700, 70, 1, 2.0f, 0.05f, 0, 0, 0, 0.45f},      // bullet a
      {Wave::Sine, 620, 480, 90, 1, 2.0f, 0.05f, 0, 0, 0, 0.45f},      // bullet b
      {Wave::Sine, 1050, 800, 120, 1, 1.5f, 0.00f, 0, 0, 0.5f, 0.45f}, // bullet c
      {Wave::Square, 880, 880, 160, 2, 1.0f, 0.00f, 2, 7, 0, 0.35f},   // confirm
      {Wave::Square, 880, 880, 160, 2, 1.0f, 0.00f, 2, -5, 0, 0.35f},  // cancel
      {Wave::Square, 2000, 1800, 30, 1, 2.0f, 0.00f, 0, 0, 0, 0.30f},  // select
      {Wave::Noise, 3000, 1200, 60, 1, 2.0f, 1.00f, 0, 0, 0, 0.45f},   // gun
      {Wave::Sine, 300, 1200, 520, 20, 0.8f, 0.15f, 0, 0, 0.4f, 0.60f},// card
      {Wave::Saw, 900, 200, 700, 10, 0.7f, 0.20f, 0, 0, 0.8f, 0.45f},  // laser charge
      {Wave::Saw, 200, 700, 500, 10, 0.7f, 0.20f, 0, 0, 0.8f, 0.45f},  // laser fire
      {Wave::Saw, 260, 40, 850, 2, 1.1f, 0.75f, 0, 0, 0, 0.85f},       // big blast
      {Wave::Sine, 120, 35, 600, 2, 1.3f, 0.40f, 0, 0, 0, 0.90f},      // boom
      {Wave::Square, 320, 260, 50, 1, 1.5f, 0.20f, 0, 0, 0, 0.30f},    // damage
      {Wave::Sine, 1600, 2200, 35, 1, 1.5f, 0.00f, 0, 0, 0, 0.35f},    // item
      {Wave::Sine, 1800, 1800, 300, 2, 1.2f, 0.05f, 4, 4, 0, 0.35f},   // sparkle a
      {Wave::Sine, 1500, 1500, 300, 2, 1.2f, 0.05f, 4, 5, 0, 0.35f},   // sparkle b
      {Wave::Sine, 2100, 2100, 300, 2, 1.2f, 0.05f, 4, 3, 0, 0.35f},   // sparkle c
      {Wave::Square, 660, 660, 600, 2, 0.8f, 0.00f, 5, 4, 0, 0.35f},   // extend
      {Wave::Square, 1000, 1000, 110, 1, 0.5f, 0.00f, 0, 0, 0, 0.30f}, // timeout
      {Wave::Noise, 6000, 5000, 22, 1, 2.0f, 1.00f, 0, 0, 0, 0.25f},   // graze
      {Wave::Sine, 440, 440, 400, 2, 0.8f, 0.00f, 4, 5, 0, 0.45f},     // power up
      {Wave::Sine, 520, 560, 650, 30, 0.9f, 0.10f, 3, 7, 0.2f, 0.50f}, // border
      {Wave::Square, 780, 780, 320, 2, 1.0f, 0.00f, 3, 4, 0, 0.30f},   // bonus
      {Wave::Square, 590, 590, 640, 2, 0.9f, 0.00f, 6, 3, 0, 0.30f},   // bonus long
      {Wave::Sine, 700, 520, 220, 5, 1.0f, 0.00f, 2, -3, 0, 0.40f},    // pause
  };
  return table;
}

}  // namespace sampledata
