// Sound for the sample data: the sound-effect synthesiser and the first
// music piece, composed here as a note list that both the MIDI file and the
// rendered wave are made from, so the two music modes play the same tune.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/sampledata/canvas.h"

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

// ---- The first music piece -----------------------------------------------

struct TuneNote {
  int channel;  // 9 is percussion
  int start;    // ticks
  int length;   // ticks
  int key;
  int velocity;
};

struct Tune {
  int division;      // ticks per quarter
  int microsPerQuarter;
  int loopStart;     // ticks: the intro plays once, then the loop repeats
  int loopEnd;
  int programs[16];  // General MIDI programs per channel (-1 unused)
  int pan[16];       // 0..127
  std::vector<TuneNote> notes;
};

// An original piece in D minor: a two-bar intro, then an eight-bar loop of
// lead, arpeggio, bass, pad and drums over Dm Bb F C Dm Bb Gm A.
inline Tune ComposeTune() {
  Tune t;
  t.division = 480;
  t.microsPerQuarter = 60000000 / 138;
  const int bar = 4 * t.division, e = t.division / 2, s = t.division / 4;
  t.loopStart = 2 * bar;
  t.loopEnd = t.loopStart + 8 * bar;
  for (int& p : t.programs) p = -1;
  for (int& p : t.pan) p = 64;
  t.programs[0] = 80;  t.pan[0] = 64;   // lead: square
  t.programs[1] = 4;   t.pan[1] = 40;   // arpeggio: electric piano
  t.programs[2] = 38;  t.pan[2] = 64;   // bass: synth bass
  t.programs[3] = 89;  t.pan[3] = 88;   // pad: warm pad
  t.programs[9] = 0;   t.pan[9] = 64;   // drums
  auto add = [&](int ch, int start, int len, int key, int vel) {
    t.notes.push_back({ch, start, len, key, vel});
  };

  // Chords of the loop (root for the bass, three tones for arpeggio and pad).
  struct Chord { int root; int tones[3]; };
  const Chord loopChords[8] = {
      {38, {62, 65, 69}}, {34, {58, 62, 65}}, {41, {65, 69, 72}}, {36, {60, 64, 67}},
      {38, {62, 65, 69}}, {34, {58, 62, 65}}, {43, {67, 70, 74}}, {45, {69, 73, 76}},
  };
  const Chord introChords[2] = {{38, {62, 65, 69}}, {45, {61, 64, 69}}};

  // Intro: pad chords, a quiet bass pulse and hats.
  for (int b = 0; b < 2; ++b) {
    int b0 = b * bar;
    for (int k : introChords[b].tones) add(3, b0, bar, k, 70);
    for (int i = 0; i < 8; i += 2) add(2, b0 + i * e, e, introChords[b].root, 70);
    for (int i = 0; i < 8; ++i) add(9, b0 + i * e, s, 42, i % 2 ? 50 : 70);
  }
  add(9, bar + 6 * e, e, 38, 80);
  add(9, bar + 7 * e, e, 38, 95);

  // Lead melody, in eighths: {key, eighths}; key 0 rests.
  const int melody[8][8][2] = {
      {{81, 2}, {86, 1}, {84, 1}, {81, 2}, {77, 2}},
      {{79, 1}, {81, 1}, {82, 2}, {81, 1}, {79, 1}, {77, 2}},
      {{77, 3}, {79, 1}, {81, 2}, {84, 2}},
      {{82, 1}, {81, 1}, {79, 2}, {76, 4}},
      {{81, 2}, {86, 1}, {88, 1}, {89, 2}, {88, 1}, {86, 1}},
      {{86, 2}, {84, 1}, {82, 1}, {81, 2}, {82, 2}},
      {{79, 1}, {81, 1}, {82, 1}, {86, 1}, {84, 2}, {82, 2}},
      {{81, 6}, {85, 1}, {88, 1}},
  };
  for (int b = 0; b < 8; ++b) {
    int b0 = t.loopStart + b * bar;
    int pos = 0;
    for (int n = 0; n < 8 && pos < 8; ++n) {
      int key = melody[b][n][0], len = melody[b][n][1];
      if (len == 0) break;
      if (key) add(0, b0 + pos * e, len * e - 20, key, 96);
      pos += len;
    }
    const Chord& c = loopChords[b];
    // Bass: eighth pulse with octave and fifth leaps.
    const int bassOffsets[8] = {0, 0, 12, 0, 0, 12, 0, 7};
    for (int i = 0; i < 8; ++i) add(2, b0 + i * e, e - 10, c.root + bassOffsets[i], i % 4 ? 84 : 100);
    // Arpeggio in sixteenths: 0 1 2 1 over the chord, the top an octave up
    // on the second half of the bar.
    const int order[4] = {0, 1, 2, 1};
    for (int i = 0; i < 16; ++i) {
      int key = c.tones[order[i % 4]] + (i >= 8 && order[i % 4] == 2 ? 12 : 0);
      add(1, b0 + i * s, s, key, 58);
    }
    for (int k : c.tones) add(3, b0, bar, k - 12, 46);
    // Drums: kick on 1 and 3 (and the last eighth of odd bars), snare on 2
    // and 4, closed hats on every eighth, a crash on the first bar.
    add(9, b0, e, 36, 110);
    add(9, b0 + 4 * e, e, 36, 104);
    if (b % 2) add(9, b0 + 7 * e, e, 36, 90);
    add(9, b0 + 2 * e, e, 38, 100);
    add(9, b0 + 6 * e, e, 38, 100);
    for (int i = 0; i < 8; ++i) add(9, b0 + i * e, s, 42, i % 2 ? 56 : 76);
    if (b == 0) add(9, b0, bar, 49, 90);
  }
  return t;
}

// ---- Rendering the tune to a wave ----------------------------------------

inline float KeyToHz(int key) { return 440.0f * std::pow(2.0f, static_cast<float>(key - 69) / 12.0f); }

// Renders the tune to 16-bit stereo. The result holds exactly the intro and
// one pass of the loop; what rings past the loop's end is folded onto the
// loop's start, so playing loopStart..end over and over has no seam.
inline std::vector<int16_t> RenderTune(const Tune& tune, uint32_t rate, uint32_t* loopStartFrame,
                                       uint32_t* loopFrames) {
  const double secPerTick = tune.microsPerQuarter / 1e6 / tune.division;
  auto tickToFrame = [&](int tick) { return static_cast<uint32_t>(tick * secPerTick * rate + 0.5); };
  uint32_t loopStart = tickToFrame(tune.loopStart);
  uint32_t end = tickToFrame(tune.loopEnd);
  uint32_t tail = rate * 2;
  std::vector<float> left(end + tail, 0.0f), right(end + tail, 0.0f);
  Lcg rng(0x51a7e);
  for (const TuneNote& n : tune.notes) {
    uint32_t f0 = tickToFrame(n.start);
    uint32_t len = tickToFrame(n.start + n.length) - f0;
    float vel = static_cast<float>(n.velocity) / 127.0f;
    float pan = static_cast<float>(tune.pan[n.channel]) / 127.0f;
    float gl = std::cos(pan * kPi / 2.0f), gr = std::sin(pan * kPi / 2.0f);
    uint32_t release = rate / 12;
    uint32_t total = len + release;
    if (n.channel == 9) total = std::min<uint32_t>(rate / 2, end + tail - f0);
    float hz = KeyToHz(n.key);
    float phase = 0.0f, phase2 = 0.0f, low = 0.0f;
    for (uint32_t i = 0; i < total && f0 + i < left.size(); ++i) {
      float sec = static_cast<float>(i) / static_cast<float>(rate);
      float env, v;
      if (n.channel == 9) {
        if (n.key == 36) {  // kick: a falling sine
          float f = 50.0f + 110.0f * std::exp(-sec * 30.0f);
          phase += f / static_cast<float>(rate);
          v = std::sin(2.0f * kPi * phase) * std::exp(-sec * 9.0f) * 0.9f;
        } else if (n.key == 38) {  // snare: noise and a short tone
          phase += 185.0f / static_cast<float>(rate);
          v = (rng.Signed() * 0.6f + std::sin(2.0f * kPi * phase) * 0.4f) * std::exp(-sec * 18.0f) * 0.6f;
        } else if (n.key == 49) {  // crash: long bright noise
          float x = rng.Signed();
          v = (x - low) * std::exp(-sec * 3.0f) * 0.25f;
          low = x;
        } else {  // closed hat: high-passed noise
          float x = rng.Signed();
          v = (x - low) * std::exp(-sec * 60.0f) * 0.3f;
          low = x;
        }
        v *= vel;
      } else {
        float a = std::min(1.0f, sec / (n.channel == 3 ? 0.25f : 0.005f));
        float r = i < len ? 1.0f : 1.0f - static_cast<float>(i - len) / static_cast<float>(release);
        env = a * r;
        phase += hz / static_cast<float>(rate);
        float p = 2.0f * kPi * phase;
        switch (n.channel) {
          case 0:  // lead: odd harmonics, gentle decay
            v = (std::sin(p) + std::sin(3 * p) / 3.0f + std::sin(5 * p) / 5.0f) * 0.22f *
                (0.6f + 0.4f * std::exp(-sec * 3.0f));
            break;
          case 1:  // arpeggio: bell-like
            v = (std::sin(p) + 0.3f * std::sin(2 * p)) * std::exp(-sec * 7.0f) * 0.22f;
            break;
          case 2:  // bass: saw-ish with fading upper partials
            v = (std::sin(p) + std::exp(-sec * 8.0f) * (std::sin(2 * p) / 2.0f + std::sin(3 * p) / 3.0f)) * 0.32f;
            break;
          default:  // pad: two detuned sines
            phase2 += hz * 1.004f / static_cast<float>(rate);
            v = (std::sin(p) + std::sin(2.0f * kPi * phase2)) * 0.08f;
            break;
        }
        v *= env * vel;
      }
      left[f0 + i] += v * gl;
      right[f0 + i] += v * gr;
    }
  }
  // Fold the ringing past the end onto the loop start.
  for (uint32_t i = end; i < left.size(); ++i) {
    uint32_t to = loopStart + (i - end);
    if (to >= end) break;
    left[to] += left[i];
    right[to] += right[i];
  }
  std::vector<int16_t> out(static_cast<size_t>(end) * 2);
  for (uint32_t i = 0; i < end; ++i) {
    out[2 * i] = static_cast<int16_t>(std::clamp(left[i], -1.0f, 1.0f) * 30000.0f);
    out[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -1.0f, 1.0f) * 30000.0f);
  }
  *loopStartFrame = loopStart;
  *loopFrames = end - loopStart;
  return out;
}

}  // namespace sampledata
