// The sample game's music: seven original pieces, each composed here as one
// note list that both its MIDI file and its rendered wave are made from, so
// the two music modes play the same piece. Every piece is an intro that
// plays once and a loop that repeats.
//
// A piece is written bar by bar with a small composer: a chord per bar (or
// several, sharing the bar evenly), melodies as note names with lengths in
// the piece's unit (a sixteenth or an eighth), and accompaniment patterns
// that follow the chords. A bar whose lengths do not add up fails the piece.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sampledata/canvas.h"

namespace sampledata {

// ---- A piece as notes ---------------------------------------------------------

struct TuneNote {
  int channel;  // 9 is percussion
  int start;    // ticks
  int length;   // ticks
  int key;
  int velocity;
};

// How the wave renderer sounds a channel; the MIDI file names a General MIDI
// program of the same family instead.
enum class Voice : uint8_t {
  None, Square, Saw, Flute, Bell, Vibes, Xylophone, Pluck, Harp, Harpsichord, Pizzicato,
  Brass, Strings, Fiddle, Pad, Organ, Bass, SynthBass, Drums,
};

struct Tune {
  std::string error;  // empty when the piece was composed
  int division = 480;  // ticks per quarter
  int microsPerQuarter = 500000;
  int loopStart = 0;  // ticks: the intro plays once, then the loop repeats
  int loopEnd = 0;
  int programs[16];  // General MIDI programs per channel (-1 unused)
  int pan[16];       // 0..127
  int volume[16];    // the channels' balance, 0..127 (the MIDI file's controller 7 with midiVolume)
  Voice voices[16];
  std::vector<TuneNote> notes;
  // The MIDI file's channel volumes are volume × midiVolume. The wave is
  // scaled to its peak, so the pieces' waves are about equally loud; the
  // General MIDI instruments a piece names sound louder or softer than its
  // wave's voices, by the piece (17 dB apart from the title to the third
  // boss). This level puts the piece as the synthesiser plays it (the
  // General MIDI soundfont at the synthesiser's gain) as loud as its wave,
  // within about a dB over the whole piece, without clipping. Controller 7
  // acts on the square of its value: a factor f is 40 log10 f dB.
  float midiVolume = 1.0f;
};

// Controller 7 of a channel in the piece's MIDI file.
inline int MidiChannelVolume(const Tune& tune, int ch) {
  const long v = std::lround(static_cast<float>(tune.volume[ch]) * tune.midiVolume);
  return static_cast<int>(std::clamp(v, 1L, 127L));
}

namespace music_detail {

// "C4" is key 60; sharps '#', flats 'b'.
inline bool ParseKeyName(const char* s, size_t n, int* key) {
  static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (n < 2 || s[0] < 'A' || s[0] > 'G') return false;
  int pc = kLetter[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#') pc += 1, ++i;
  else if (s[i] == 'b') pc -= 1, ++i;
  if (i + 1 != n || s[i] < '0' || s[i] > '8') return false;
  *key = 12 * (s[i] - '0' + 1) + pc;
  return *key >= 0 && *key <= 127;
}

struct Chord {
  int root = 0;  // pitch class
  int bass = 0;  // pitch class of the bass (a slash chord's note)
  std::vector<int> intervals;
};

// "Am", "F#7", "Bbmaj7", "D/F#", "Gsus4", "Bdim", "Cm7".
inline bool ParseChordName(const std::string& name, Chord* c) {
  static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};
  auto pitchClass = [](const std::string& s, size_t* i, int* pc) {
    if (*i >= s.size() || s[*i] < 'A' || s[*i] > 'G') return false;
    *pc = kLetter[s[*i] - 'A'];
    ++*i;
    if (*i < s.size() && s[*i] == '#') *pc += 1, ++*i;
    else if (*i < s.size() && s[*i] == 'b') *pc += 11, ++*i;
    *pc %= 12;
    return true;
  };
  size_t i = 0;
  if (!pitchClass(name, &i, &c->root)) return false;
  const size_t slash = name.find('/');
  const std::string quality = name.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
  struct Q { const char* name; std::vector<int> iv; };
  static const Q kQualities[] = {
      {"", {0, 4, 7}},        {"m", {0, 3, 7}},       {"7", {0, 4, 7, 10}},  {"m7", {0, 3, 7, 10}},
      {"maj7", {0, 4, 7, 11}}, {"sus4", {0, 5, 7}},   {"sus2", {0, 2, 7}},   {"dim", {0, 3, 6}},
      {"aug", {0, 4, 8}},     {"add9", {0, 4, 7, 14}}, {"m9", {0, 3, 7, 10, 14}},
  };
  bool found = false;
  for (const Q& q : kQualities)
    if (quality == q.name) c->intervals = q.iv, found = true;
  if (!found) return false;
  c->bass = c->root;
  if (slash != std::string::npos) {
    size_t j = slash + 1;
    if (!pitchClass(name, &j, &c->bass) || j != name.size()) return false;
  }
  return true;
}

// Splits at spaces.
inline std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::string w;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!w.empty()) out.push_back(w);
      w.clear();
      if (*p == '\0') break;
    } else {
      w += *p;
    }
  }
  return out;
}

// One token of a line: what it names and how many units it lasts. "-" ties
// to the note before; "r" rests; the length after ':' stays in force for the
// tokens after it.
struct Token {
  std::string what;
  int units;
};

inline bool Tokenize(const char* text, int* length, std::vector<Token>* out) {
  for (const std::string& w : Words(text)) {
    const size_t colon = w.find(':');
    if (colon != std::string::npos) {
      const int n = std::atoi(w.c_str() + colon + 1);
      if (n <= 0) return false;
      *length = n;
    }
    out->push_back({w.substr(0, colon), *length});
  }
  return true;
}

}  // namespace music_detail

// Writes one piece. Bars count from 0, the intro's first; units are the
// piece's grid (unitTicks ticks each), unitsPerBar of them to a bar.
class Composer {
 public:
  Composer(int quarterBpm, int unitTicks, int unitsPerBar) : m_nUnit(unitTicks), m_nBar(unitsPerBar) {
    m_Tune.microsPerQuarter = 60000000 / quarterBpm;
    for (int ch = 0; ch < 16; ++ch) {
      m_Tune.programs[ch] = -1;
      m_Tune.pan[ch] = 64;
      m_Tune.volume[ch] = 100;
      m_Tune.voices[ch] = Voice::None;
    }
  }

  void Part(int ch, int program, Voice voice, int pan, int volume) {
    m_Tune.programs[ch] = ch == 9 ? 0 : program;
    m_Tune.voices[ch] = voice;
    m_Tune.pan[ch] = pan;
    m_Tune.volume[ch] = volume;
  }

  void MidiVolume(float scale) { m_Tune.midiVolume = scale; }

  // One string per bar from bar 0: a chord name, or several sharing the bar.
  void Chords(const std::vector<const char*>& bars) {
    for (size_t b = 0; b < bars.size(); ++b) {
      const std::vector<std::string> names = music_detail::Words(bars[b]);
      if (names.empty() || m_nBar % static_cast<int>(names.size()) != 0) return Fail("chord bar", bars[b]);
      const int share = m_nBar / static_cast<int>(names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        music_detail::Chord c;
        if (!music_detail::ParseChordName(names[i], &c)) return Fail("chord", names[i].c_str());
        m_Chords.push_back({static_cast<int>(b) * m_nBar + static_cast<int>(i) * share, c});
      }
    }
    m_nBars = static_cast<int>(bars.size());
  }

  // The intro is bars 0 .. firstLoopBar - 1; the loop runs to the last bar.
  void Loop(int firstLoopBar) { m_nLoopBar = firstLoopBar; }

  // A line of notes from `bar`, one string per bar; transposed by `shift`.
  void Melody(int ch, int bar, const std::vector<const char*>& bars, int velocity, float gate = 0.9f, int shift = 0) {
    int length = 1;
    int lastNote = -1;  // index in m_Tune.notes of the note a tie extends
    const size_t first = m_Tune.notes.size();
    for (size_t b = 0; b < bars.size(); ++b) {
      std::vector<music_detail::Token> tokens;
      if (!music_detail::Tokenize(bars[b], &length, &tokens)) return Fail("melody", bars[b]);
      int pos = (bar + static_cast<int>(b)) * m_nBar, used = 0;
      for (const music_detail::Token& t : tokens) {
        const int ticks = t.units * m_nUnit;
        if (t.what == "-") {
          if (lastNote >= 0) m_Tune.notes[static_cast<size_t>(lastNote)].length += ticks;
        } else if (t.what == "r") {
          lastNote = -1;
        } else {
          int key = 0;
          if (!music_detail::ParseKeyName(t.what.c_str(), t.what.size(), &key)) return Fail("note", t.what.c_str());
          lastNote = static_cast<int>(m_Tune.notes.size());
          Add(ch, pos * m_nUnit, ticks, key + shift, velocity);
        }
        pos += t.units;
        used += t.units;
      }
      if (used != m_nBar) return Fail("melody bar length", bars[b]);
    }
    // Ties make notes longer; the gate shortens them all again.
    for (size_t i = first; i < m_Tune.notes.size(); ++i) {
      TuneNote& n = m_Tune.notes[i];
      n.length = std::max(m_nUnit / 4, static_cast<int>(static_cast<float>(n.length) * gate));
    }
  }

  // Bass over bars from..to-1: "R" the chord's bass, "3" "5" "7" its tones
  // above it, "8" an octave up, "r" rest, "-" tie. The pattern repeats.
  void Bass(int ch, int from, int to, const char* pattern, int velocity, float gate = 0.9f) {
    PatternOver(ch, from, to, pattern, velocity, gate, [&](const music_detail::Chord& c, const std::string& what, std::vector<int>* keys) {
      const int low = 28 + (c.bass - 4 + 12) % 12;  // E1 .. D#2
      auto above = [&](int interval) {
        int k = low - (c.bass - c.root + 12) % 12 + interval;
        while (k < low) k += 12;
        return k;
      };
      const size_t n = c.intervals.size();
      if (what == "R") keys->push_back(low);
      else if (what == "8") keys->push_back(low + 12);
      else if (what == "3" && n > 1) keys->push_back(above(c.intervals[1]));
      else if (what == "5" && n > 2) keys->push_back(above(c.intervals[2]));
      else if (what == "7") keys->push_back(n > 3 ? above(c.intervals[3]) : low + 12);
      else return false;
      return true;
    });
  }

  // Chord tones around `centre` over bars from..to-1: "1".."9" the voicing's
  // tones from the lowest (past the last tone an octave higher), "c" the
  // whole chord, "r" rest, "-" tie. The pattern repeats.
  void Chordal(int ch, int from, int to, const char* pattern, int velocity, int centre, float gate = 0.9f) {
    PatternOver(ch, from, to, pattern, velocity, gate, [&](const music_detail::Chord& c, const std::string& what, std::vector<int>* keys) {
      const std::vector<int> v = Voicing(c, centre);
      if (what == "c") {
        *keys = v;
        return true;
      }
      if (what.size() != 1 || what[0] < '1' || what[0] > '9') return false;
      const int i = what[0] - '1', n = static_cast<int>(v.size());
      keys->push_back(v[static_cast<size_t>(i % n)] + 12 * (i / n));
      return true;
    });
  }

  // Each chord held for as long as it lasts, over bars from..to-1.
  void Held(int ch, int from, int to, int velocity, int centre) {
    for (size_t i = 0; i < m_Chords.size(); ++i) {
      const int at = m_Chords[i].first;
      const int end = i + 1 < m_Chords.size() ? m_Chords[i + 1].first : m_nBars * m_nBar;
      if (at < from * m_nBar || at >= to * m_nBar) continue;
      for (int k : Voicing(m_Chords[i].second, centre)) Add(ch, at * m_nUnit, (end - at) * m_nUnit - m_nUnit / 8, k, velocity);
    }
  }

  // A drum over bars from..to-1: one character per unit ('x' full, 'o'
  // medium, 'g' ghost, '.' none), the grid spanning one or more bars; bar b
  // plays when mask[(b - from) % mask length] is '1'.
  void Drum(int from, int to, int key, const char* grid, int velocity, const char* mask = "1") {
    const int len = static_cast<int>(std::string(grid).size());
    const int maskLen = static_cast<int>(std::string(mask).size());
    if (len == 0 || len % m_nBar != 0) return Fail("drum grid length", grid);
    for (int b = from; b < to; ++b) {
      if (mask[(b - from) % maskLen] != '1') continue;
      const int barsPerGrid = len / m_nBar;
      const int offset = ((b - from) % barsPerGrid) * m_nBar;
      for (int u = 0; u < m_nBar; ++u) {
        const char g = grid[offset + u];
        const int v = g == 'x' ? velocity : g == 'o' ? velocity * 7 / 10 : g == 'g' ? velocity * 4 / 10 : 0;
        if (v > 0) Add(9, (b * m_nBar + u) * m_nUnit, m_nUnit, key, v);
      }
    }
  }

  // The finished piece: notes of the intro end by the loop's start and every
  // note by the loop's end, so neither form hears a note across the seam.
  Tune Finish() {
    m_Tune.loopStart = m_nLoopBar * m_nBar * m_nUnit;
    m_Tune.loopEnd = m_nBars * m_nBar * m_nUnit;
    if (m_Tune.error.empty() && (m_nLoopBar <= 0 || m_nLoopBar >= m_nBars)) Fail("loop", "");
    for (TuneNote& n : m_Tune.notes) {
      const int limit = n.start < m_Tune.loopStart ? m_Tune.loopStart : m_Tune.loopEnd;
      if (n.start + n.length > limit) n.length = limit - n.start;
      if (n.start >= m_Tune.loopEnd || n.length <= 0) Fail("note outside the piece", "");
    }
    std::stable_sort(m_Tune.notes.begin(), m_Tune.notes.end(),
                     [](const TuneNote& a, const TuneNote& b) { return a.start < b.start; });
    return m_Tune;
  }

 private:
  void Add(int ch, int start, int length, int key, int velocity) {
    if (key < 0 || key > 127) return Fail("key out of range", "");
    m_Tune.notes.push_back({ch, start, length, key, std::clamp(velocity, 1, 127)});
  }
  void Fail(const char* what, const char* text) {
    if (m_Tune.error.empty()) m_Tune.error = std::string(what) + " \"" + text + "\"";
  }

  // The chord's tones each moved into the octave around `centre`, lowest first.
  static std::vector<int> Voicing(const music_detail::Chord& c, int centre) {
    std::vector<int> v;
    for (int iv : c.intervals) {
      const int pc = (c.root + iv) % 12;
      int k = centre - 6 + (pc - (centre - 6) % 12 + 24) % 12;
      v.push_back(k);
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }

  const music_detail::Chord* ChordAt(int unit) const {
    const music_detail::Chord* c = nullptr;
    for (const auto& e : m_Chords)
      if (e.first <= unit) c = &e.second;
    return c;
  }

  template <typename Keys>
  void PatternOver(int ch, int from, int to, const char* pattern, int velocity, float gate, Keys keysOf) {
    int length = 1;
    std::vector<music_detail::Token> tokens;
    if (!music_detail::Tokenize(pattern, &length, &tokens)) return Fail("pattern", pattern);
    int span = 0;
    for (const auto& t : tokens) span += t.units;
    if (span == 0 || (span % m_nBar != 0 && m_nBar % span != 0)) return Fail("pattern length", pattern);
    std::vector<size_t> last;  // the notes a tie extends
    for (int at = from * m_nBar; at < to * m_nBar; at += span) {
      int pos = at;
      for (const auto& t : tokens) {
        const int ticks = static_cast<int>(static_cast<float>(t.units * m_nUnit) * gate);
        if (t.what == "-") {
          for (size_t i : last) m_Tune.notes[i].length += t.units * m_nUnit;
        } else if (t.what == "r") {
          last.clear();
        } else {
          const music_detail::Chord* c = ChordAt(pos);
          std::vector<int> keys;
          if (c == nullptr || !keysOf(*c, t.what, &keys)) return Fail("pattern token", t.what.c_str());
          last.clear();
          for (int k : keys) {
            last.push_back(m_Tune.notes.size());
            Add(ch, pos * m_nUnit, ticks, k, velocity);
          }
        }
        pos += t.units;
      }
    }
  }

  Tune m_Tune;
  int m_nUnit;
  int m_nBar;
  int m_nBars = 0;
  int m_nLoopBar = 0;
  std::vector<std::pair<int, music_detail::Chord>> m_Chords;  // unit where each starts
};

// ---- The seven pieces ---------------------------------------------------------

// Their file names: "bgm/qz09_0N.mid" in the archive, the wave beside it on
// disk. 01 the title, then each stage's theme and its boss's.
constexpr int kMusicPieceCount = 7;

inline const char* MusicMidiName(int piece) {
  static const char* const kNames[kMusicPieceCount] = {
      "bgm/qz09_01.mid", "bgm/qz09_02.mid", "bgm/qz09_03.mid", "bgm/qz09_04.mid",
      "bgm/qz09_05.mid", "bgm/qz09_06.mid", "bgm/qz09_07.mid",
  };
  return kNames[piece];
}

namespace music_detail {

// 01, the title: a lullaby in F major, 3/4, music box over harp and strings.
inline Tune Title() {
  Composer c(92, 240, 6);  // eighths, 6 to the bar
  c.Part(0, 10, Voice::Bell, 70, 100);     // music box
  c.Part(1, 46, Voice::Harp, 44, 90);      // harp
  c.Part(2, 49, Voice::Strings, 84, 58);   // slow strings
  c.Part(3, 32, Voice::Bass, 64, 88);      // acoustic bass
  c.MidiVolume(1.12f);
  c.Chords({"F", "Dm", "Bb", "C",
            "F", "Am", "Bb", "F", "Gm", "C", "F", "C",
            "Dm", "Am", "Bb", "F", "Gm7", "C7", "F", "C7"});
  c.Loop(4);
  c.Melody(0, 0, {"r:2 C6:2 F6:2", "E6:1 F6:1 D6:4", "r:2 D6:2 F6:2", "E6:2 G6:2 r:2"}, 70);
  c.Melody(0, 4, {"A5:2 C6:1 A5:1 G5:1 F5:1", "E5:4 C5:2", "D5:2 F5:1 Bb5:1 A5:1 G5:1", "A5:5 r:1",
                  "Bb5:2 D6:1 Bb5:1 A5:1 G5:1", "E5:3 F5:1 G5:2", "A5:2 G5:1 F5:1 E5:1 F5:1", "G5:4 r:2",
                  "D6:3 C6:1 A5:2", "C6:3 A5:1 E5:2", "F5:2 Bb5:1 D6:1 C6:1 Bb5:1", "A5:4 F5:2",
                  "G5:2 Bb5:1 D6:1 F6:2", "E6:3 D6:1 C6:1 Bb5:1", "A5:2 C6:2 F5:2", "G5:4 E5:1 G5:1"},
           96, 0.95f);
  c.Chordal(1, 0, 20, "1:1 2 3 4 3 2", 62, 62, 1.0f);
  c.Held(2, 0, 20, 54, 57);
  c.Bass(3, 0, 20, "R:4 5:2", 80, 0.95f);
  return c.Finish();
}

// 02, stage 1: a bright walk in G major, 4/4, flute over guitar and drums.
inline Tune Stage1() {
  Composer c(152, 120, 16);  // sixteenths
  c.Part(0, 73, Voice::Flute, 64, 104);    // flute
  c.Part(1, 25, Voice::Pluck, 38, 84);     // steel guitar
  c.Part(2, 33, Voice::Bass, 64, 100);     // finger bass
  c.Part(3, 49, Voice::Strings, 92, 60);   // slow strings
  c.Part(9, 0, Voice::Drums, 64, 96);
  c.MidiVolume(0.78f);
  c.Chords({"C", "D",
            "G", "D/F#", "Em", "C", "G", "Bm", "C", "D",
            "Em", "C", "G", "D", "C", "Am7 D", "G", "D"});
  c.Loop(2);
  c.Melody(0, 0, {"r:16", "r:8 A4:2 B4:2 C5:2 C#5:2"}, 92);
  c.Melody(0, 2, {"D5:2 G5:2 B5:3 A5:1 G5:2 B5:2 D6:4", "C6:3 B5:1 A5:4 F#5:4 A5:4",
                  "B5:3 A5:1 G5:2 E5:2 G5:4 B5:4", "A5:6 G5:2 E5:8",
                  "D5:2 G5:2 B5:3 A5:1 G5:2 B5:2 D6:4", "F#6:3 E6:1 D6:4 B5:4 D6:4",
                  "E6:3 D6:1 C6:2 B5:2 A5:2 G5:2 E5:4", "F#5:4 A5:4 D6:8",
                  "G6:4 F#6:2 E6:2 B5:4 E6:4", "E6:3 D6:1 C6:2 B5:2 C6:4 G5:4",
                  "D6:4 B5:2 G5:2 B5:2 D6:2 G6:4", "F#6:6 E6:2 D6:8",
                  "E6:2 G6:2 E6:2 C6:2 D6:2 E6:2 G6:4", "A6:4 G6:2 E6:2 F#6:4 A6:4",
                  "G6:6 D6:2 B5:4 G5:4", "A5:4 B5:2 C6:2 A5:4 F#5:4"},
           100);
  c.Chordal(1, 0, 18, "c:2 r:1 c:1 r:2 c:2 r:2 c:2 c:2 c:2", 70, 60, 0.8f);
  c.Bass(2, 0, 18, "R:3 R:1 r:2 5:2 R:2 8:2 5:2 R:2", 96, 0.85f);
  c.Held(3, 2, 18, 48, 67);
  c.Drum(0, 2, 42, "x.o.x.o.x.o.x.o.", 70);
  c.Drum(1, 2, 38, "............x.xx", 90);
  c.Drum(2, 18, 36, "x.......x.x.....", 110);
  c.Drum(2, 18, 38, "....x.......x...", 100, "1110");
  c.Drum(2, 18, 38, "....x.......x.xx", 100, "0001");
  c.Drum(2, 18, 42, "x.o.x.o.x.o.x.o.", 76);
  c.Drum(2, 18, 49, "x...............", 96, "10000000");
  return c.Finish();
}

// 03, stage 1's boss: a jig in E minor, 6/8, fiddle over harpsichord and brass.
inline Tune Stage1Boss() {
  Composer c(198, 240, 6);  // eighths, two dotted quarters to the bar
  c.Part(0, 40, Voice::Fiddle, 64, 104);      // violin
  c.Part(1, 6, Voice::Harpsichord, 40, 82);   // harpsichord
  c.Part(2, 32, Voice::Bass, 64, 100);        // acoustic bass
  c.Part(3, 61, Voice::Brass, 90, 84);        // brass section
  c.Part(9, 0, Voice::Drums, 64, 96);
  c.MidiVolume(0.87f);
  c.Chords({"Em", "Em", "C", "B7",
            "Em", "Em", "D", "D", "C", "C", "B7", "B7",
            "Em", "Em", "D", "D", "C", "D", "Em", "Em",
            "G", "D", "Em", "C", "G", "D", "C", "B7",
            "Am", "Em", "C", "D", "C", "D", "B7", "B7"});
  c.Loop(4);
  c.Melody(0, 4, {"E5:2 B4:1 E5:1 F#5:1 G5:1", "F#5:2 E5:1 D5:2 B4:1", "A4:2 D5:1 F#5:1 E5:1 D5:1", "E5:2 F#5:1 A5:3",
                  "G5:2 E5:1 G5:1 A5:1 B5:1", "C6:2 B5:1 A5:1 G5:1 E5:1", "F#5:2 D#5:1 F#5:1 A5:1 F#5:1", "B5:3 A5:1 G5:1 F#5:1",
                  "E5:2 B4:1 E5:1 F#5:1 G5:1", "B5:2 G5:1 E5:1 G5:1 B5:1", "A5:2 F#5:1 D5:1 E5:1 F#5:1", "A5:2 B5:1 A5:1 F#5:1 D5:1",
                  "E5:2 G5:1 C6:2 B5:1", "A5:2 F#5:1 D5:2 F#5:1", "E5:2 G5:1 B5:1 A5:1 G5:1", "E5:3 r:1 B5:1 D6:1",
                  "D6:2 B5:1 G5:1 A5:1 B5:1", "A5:2 F#5:1 D5:1 E5:1 F#5:1", "G5:2 B5:1 E6:2 D6:1", "C6:2 B5:1 A5:1 G5:1 A5:1",
                  "B5:2 G5:1 D6:2 B5:1", "A5:2 D6:1 F#6:2 E6:1", "E6:2 D6:1 C6:1 B5:1 A5:1", "B5:2 A5:1 F#5:1 D#5:1 F#5:1",
                  "A5:2 C6:1 E6:2 C6:1", "B5:2 G5:1 E5:2 G5:1", "C6:2 E6:1 G6:2 E6:1", "F#6:2 E6:1 D6:1 C6:1 A5:1",
                  "G5:2 C6:1 E6:1 D6:1 C6:1", "D6:2 A5:1 F#5:1 A5:1 D6:1", "D#6:2 B5:1 F#6:2 D#6:1", "B5:3 A5:1 G5:1 F#5:1"},
           100, 0.88f);
  c.Chordal(1, 0, 36, "1:1 2 3 4 3 2", 66, 64, 0.9f);
  c.Bass(2, 0, 36, "R:2 8:1 5:2 R:1", 98, 0.8f);
  c.Chordal(3, 3, 4, "c:1 r:2 c:3", 90, 60, 0.9f);
  c.Chordal(3, 20, 36, "c:1 r:2 c:1 r:2", 84, 60, 0.6f);
  c.Drum(0, 36, 36, "x..o..", 108);
  c.Drum(0, 36, 38, "...x..", 92, "1110");
  c.Drum(0, 36, 38, "...xox", 92, "0001");
  c.Drum(2, 36, 54, "xgoxgo", 66);
  c.Drum(4, 36, 49, "x.....", 96, "10000000");
  return c.Finish();
}

// 04, stage 2: dusk on the water in B minor, 5/4, clarinet over vibraphone.
inline Tune Stage2() {
  Composer c(126, 120, 20);  // sixteenths, five beats to the bar
  c.Part(0, 71, Voice::Square, 60, 96);    // clarinet
  c.Part(1, 11, Voice::Vibes, 36, 84);     // vibraphone
  c.Part(2, 35, Voice::Bass, 64, 100);     // fretless bass
  c.Part(3, 89, Voice::Pad, 96, 70);       // warm pad
  c.Part(9, 0, Voice::Drums, 64, 84);
  c.MidiVolume(0.89f);
  c.Chords({"Bm", "Gmaj7",
            "Bm", "Gmaj7", "D", "A", "Bm", "Em7", "G", "F#7",
            "Em7", "A", "Gmaj7", "F#7"});
  c.Loop(2);
  c.Melody(0, 2, {"F#5:6 D5:2 B4:4 C#5:4 D5:4", "E5:6 D5:2 B4:4 F#5:8", "A5:6 F#5:2 D5:4 E5:4 F#5:4", "E5:12 C#5:4 E5:4",
                  "F#5:6 D5:2 B4:4 C#5:4 D5:4", "G5:6 F#5:2 E5:4 D5:4 E5:4", "B5:6 A5:2 G5:4 F#5:4 G5:4", "A#5:8 F#5:4 C#6:8",
                  "D6:6 B5:2 G5:4 E5:4 F#5:4", "E5:6 C#5:2 A4:4 C#5:4 E5:4", "F#5:6 G5:2 B5:4 A5:4 G5:4", "F#5:12 E5:4 C#5:4"},
           92, 0.95f);
  c.Chordal(1, 0, 14, "1:2 2 3 4 5 r 4 3 2 3", 64, 64, 1.0f);
  c.Bass(2, 0, 14, "R:6 5:2 8:4 R:4 5:4", 92, 0.97f);
  c.Held(3, 0, 14, 52, 57);
  c.Drum(1, 14, 51, "x.o.x.o.x.o.x.o.x.o.", 70);
  c.Drum(2, 14, 36, "x.....x.....x.......", 96);
  c.Drum(2, 14, 37, "........x.......x...", 80);
  c.Drum(2, 14, 70, "gogogogogogogogogogo", 50);
  return c.Finish();
}

// 05, stage 2's boss: a quick and slightly comic piece in C minor, 7/8.
inline Tune Stage2Boss() {
  Composer c(170, 120, 14);  // sixteenths, seven eighths to the bar (2+2+3)
  c.Part(0, 80, Voice::Square, 64, 96);      // square lead
  c.Part(1, 45, Voice::Pizzicato, 36, 96);   // pizzicato strings
  c.Part(2, 38, Voice::SynthBass, 64, 100);  // synth bass
  c.Part(3, 13, Voice::Xylophone, 92, 80);   // xylophone
  c.Part(4, 48, Voice::Strings, 80, 56);     // strings
  c.Part(9, 0, Voice::Drums, 64, 100);
  c.MidiVolume(0.55f);
  c.Chords({"Cm", "G",
            "Cm", "Cm", "Ab", "Ab", "Fm", "G", "Cm", "G",
            "Eb", "Bb", "Cm", "Ab", "Fm", "Bb", "Eb", "G",
            "Ab", "Bb", "Gm", "Cm", "Ab", "Bb", "G", "G7"});
  c.Loop(2);
  const std::vector<const char*> melody = {
      "C5:2 Eb5:2 G5:2 Eb5:2 C6:4 G5:2", "Ab5:2 G5:2 F5:2 Eb5:2 D5:2 Eb5:2 C5:2", "C5:2 Eb5:2 Ab5:2 C6:2 Bb5:4 Ab5:2", "G5:4 F5:4 Eb5:6",
      "F5:2 Ab5:2 C6:2 Ab5:2 F5:4 Ab5:2", "B5:2 G5:2 D5:2 G5:2 B5:4 D6:2", "C6:2 Bb5:2 G5:2 Eb5:2 G5:2 F5:2 Eb5:2", "D5:4 B4:4 G4:2 A4:2 B4:2",
      "Eb6:2 D6:2 Bb5:2 G5:2 Bb5:4 Eb6:2", "D6:2 C6:2 Bb5:2 F5:2 D6:6", "C6:2 Eb6:2 G6:2 Eb6:2 C6:4 Bb5:2", "C6:4 Ab5:4 Eb5:6",
      "F5:2 G5:2 Ab5:2 C6:2 F6:4 Eb6:2", "D6:2 C6:2 Bb5:2 Ab5:2 F5:6", "G5:2 Bb5:2 Eb6:2 G6:2 F6:2 Eb6:2 D6:2", "D6:4 B5:4 G5:2 A5:2 B5:2",
      "C6:6 Eb6:2 Ab5:6", "D6:6 F6:2 Bb5:6", "D6:2 Bb5:2 G5:2 Bb5:2 D6:2 G6:2 F6:2", "Eb6:4 D6:2 C6:2 G5:6",
      "Ab5:2 C6:2 Eb6:2 C6:2 Ab5:2 C6:2 Eb6:2", "F6:2 D6:2 Bb5:2 D6:2 F6:2 Ab6:2 F6:2", "G6:4 F6:2 D6:2 B5:6", "G5:2 B5:2 D6:2 F6:2 D6:2 B5:2 G5:2"};
  c.Melody(0, 2, melody, 98, 0.85f);
  c.Melody(3, 10, std::vector<const char*>(melody.begin() + 8, melody.end()), 84, 0.5f, 12);
  c.Chordal(1, 0, 26, "1:2 2 3 2 4 3 2", 84, 60, 0.5f);
  c.Bass(2, 0, 26, "R:2 8 R 8 R 5 8", 100, 0.7f);
  c.Held(4, 2, 26, 50, 64);
  c.Drum(0, 26, 36, "x.......x.....", 110);
  c.Drum(0, 26, 38, "....x.......x.", 98, "1110");
  c.Drum(0, 26, 38, "....x...x.xxxx", 98, "0001");
  c.Drum(0, 26, 42, "x.o.x.o.x.o.o.", 72);
  c.Drum(2, 26, 49, "x.............", 96, "10000000");
  return c.Finish();
}

// 06, stage 3: a stately march of columns in D minor, 12/8, trumpet and organ.
inline Tune Stage3() {
  Composer c(132, 240, 12);  // eighths, four dotted quarters to the bar
  c.Part(0, 56, Voice::Brass, 64, 100);      // trumpet
  c.Part(1, 19, Voice::Organ, 44, 74);       // church organ
  c.Part(2, 43, Voice::Bass, 64, 100);       // contrabass
  c.Part(3, 48, Voice::Strings, 88, 76);     // strings
  c.Part(9, 0, Voice::Drums, 64, 96);
  c.MidiVolume(0.94f);
  c.Chords({"Dm", "A7",
            "Dm", "Bb", "C", "A", "Dm", "Gm", "Bb", "A",
            "Gm", "C", "F Bb", "Gm A7"});
  c.Loop(2);
  c.Melody(0, 2, {"D5:3 F5:2 A5:1 D6:4 C6:1 A5:1", "Bb5:3 A5:2 G5:1 F5:3 D5:3", "E5:3 G5:2 C6:1 E6:4 D6:1 C6:1", "C#6:6 A5:3 E5:3",
                  "D5:3 F5:2 A5:1 D6:4 E6:1 F6:1", "G6:3 F6:2 D6:1 Bb5:3 D6:3", "F6:3 D6:2 Bb5:1 F5:3 Bb5:3", "A5:6 E5:3 C#6:3",
                  "D6:3 Bb5:2 G5:1 D6:3 G6:3", "E6:3 C6:2 G5:1 E6:3 G6:3", "A6:4 G6:1 F6:1 F6:3 D6:3", "G6:3 Bb6:3 A6:3 E6:2 C#6:1"},
           100, 0.9f);
  c.Held(1, 0, 14, 60, 60);
  c.Chordal(3, 2, 14, "1:1 2 3 4 3 2 1 2 3 4 3 2", 58, 67, 0.95f);
  c.Bass(2, 0, 14, "R:3 R:2 5:1 R:3 8:2 5:1", 100, 0.85f);
  c.Drum(0, 14, 36, "x.....x.....", 104);
  c.Drum(1, 14, 38, "...x.....x..", 96);
  c.Drum(2, 14, 51, "xgoxgoxgoxgo", 70);
  c.Drum(2, 14, 49, "x...........", 96, "1000");
  return c.Finish();
}

// 07, stage 3's boss: the last piece, fast and bright in A major, 4/4.
inline Tune Stage3Boss() {
  Composer c(184, 120, 16);  // sixteenths
  c.Part(0, 81, Voice::Saw, 64, 98);         // saw lead
  c.Part(1, 90, Voice::Pluck, 40, 80);       // polysynth arpeggio
  c.Part(2, 39, Voice::SynthBass, 64, 104);  // synth bass
  c.Part(3, 49, Voice::Strings, 88, 70);     // strings
  c.Part(4, 52, Voice::Pad, 64, 70);         // choir
  c.Part(9, 0, Voice::Drums, 64, 100);
  c.MidiVolume(0.47f);
  c.Chords({"A", "A", "F G", "E",
            "A", "E/G#", "F#m", "D", "A", "E", "D", "E",
            "F", "G", "A", "A", "F", "G", "E", "E",
            "Bm", "C#m", "D", "E", "F#m", "D", "Bm", "E"});
  c.Loop(4);
  c.Melody(0, 2, {"F5:4 A5:4 G5:4 B5:4", "E5:2 G#5:2 B5:2 E6:2 D6:4 B5:4"}, 92);
  c.Melody(0, 4, {"E5:4 A5:4 C#6:3 B5:1 A5:2 C#6:2", "B5:6 G#5:2 E5:4 B5:4", "A5:4 C#6:4 F#6:3 E6:1 C#6:2 A5:2", "B5:6 A5:2 F#5:8",
                  "E5:4 A5:4 C#6:3 B5:1 A5:2 E6:2", "G#6:6 F#6:2 E6:4 B5:4", "F#6:3 E6:1 D6:2 C#6:2 B5:2 A5:2 F#5:4", "G#5:4 B5:4 E6:8",
                  "F6:2 E6:2 C6:2 A5:2 C6:4 F6:4", "G6:2 F6:2 D6:2 B5:2 D6:4 G6:4", "A6:8 E6:4 C#6:4", "A5:2 B5:2 C#6:2 E6:2 A6:8",
                  "A6:4 F6:4 C6:4 A5:4", "B5:4 D6:4 G6:4 B6:4", "G#6:6 F#6:2 E6:4 D6:4", "E6:4 B5:4 G#5:4 B5:4",
                  "D6:6 C#6:2 B5:4 F#5:4", "E6:6 D6:2 C#6:4 G#5:4", "F#6:6 E6:2 D6:4 A5:4", "G#6:4 F#6:4 E6:4 B5:4",
                  "A6:6 G#6:2 F#6:4 C#6:4", "F#6:4 E6:4 D6:8", "D6:2 C#6:2 B5:2 A5:2 B5:2 C#6:2 D6:2 F#6:2", "E6:8 D6:4 B5:4"},
           100, 0.9f);
  c.Chordal(1, 0, 28, "1:1 2 3 4", 64, 64, 0.8f);
  c.Bass(2, 0, 28, "R:2 R R 8 R R 5 8", 104, 0.75f);
  c.Held(3, 4, 28, 50, 64);
  c.Held(4, 12, 20, 56, 72);
  c.Drum(0, 4, 42, "x.x.x.x.x.x.x.x.", 70);
  c.Drum(2, 4, 36, "x...x...x...x...", 104);
  c.Drum(3, 4, 38, "....x.......xoxx", 96);
  c.Drum(4, 28, 36, "x.....x...x.....", 112);
  c.Drum(4, 28, 38, "....x.......x...", 104, "1110");
  c.Drum(4, 28, 38, "....x.......xoxx", 104, "0001");
  c.Drum(4, 28, 42, "xgogxgogxgogxgog", 72);
  c.Drum(4, 28, 49, "x...............", 100, "10000000");
  return c.Finish();
}

}  // namespace music_detail

// Piece 0 .. 6, in file-name order.
inline Tune ComposePiece(int piece) {
  using namespace music_detail;
  switch (piece) {
    case 0: return Title();
    case 1: return Stage1();
    case 2: return Stage1Boss();
    case 3: return Stage2();
    case 4: return Stage2Boss();
    case 5: return Stage3();
    default: return Stage3Boss();
  }
}

// ---- Rendering a piece to a wave -------------------------------------------------

namespace music_detail {

constexpr float kTwoPi = 6.28318531f;
constexpr int kSineSize = 4096;

inline const std::vector<float>& SineTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kSineSize + 1);
    for (int i = 0; i <= kSineSize; ++i) t[static_cast<size_t>(i)] = std::sin(kTwoPi * static_cast<float>(i) / kSineSize);
    return t;
  }();
  return table;
}

// sin(2π x) for x in cycles, by table.
inline float SinCycles(float x) {
  x -= std::floor(x);
  const float f = x * kSineSize;
  const int i = std::min(kSineSize - 1, static_cast<int>(f));
  const float* t = &SineTable()[0];
  return t[i] + (t[i + 1] - t[i]) * (f - static_cast<float>(i));
}

struct Partial {
  float ratio, amp, decay;  // decay per second, exponential
};

// An additive voice: partials, an attack and a release, vibrato, and for
// struck voices a ring that ignores the note's end.
struct VoiceDef {
  std::vector<Partial> partials;
  float attack, release;             // seconds
  float vibDepth, vibRate, vibDelay; // semitones, Hz, seconds
  float ringSeconds;                 // > 0: rings this long whatever the note's length
  float bloom;                       // upper partials start this much lower and open up over 0.1 s
  float gain;
};

inline const VoiceDef& VoiceOf(Voice v) {
  static const VoiceDef kSquare = {{{1, 1, 0.3f}, {3, 0.33f, 0.6f}, {5, 0.2f, 1}, {7, 0.14f, 1.5f}, {9, 0.1f, 2}},
                                   0.006f, 0.06f, 0.15f, 5.5f, 0.25f, 0, 0, 0.24f};
  static const VoiceDef kSaw = {{{1, 1, 0.2f}, {2, 0.5f, 0.4f}, {3, 0.33f, 0.6f}, {4, 0.25f, 0.8f}, {5, 0.2f, 1},
                                 {6, 0.16f, 1.2f}, {7, 0.14f, 1.4f}, {1.006f, 0.5f, 0.2f}},
                                0.005f, 0.07f, 0.18f, 6, 0.2f, 0, 0.2f, 0.17f};
  static const VoiceDef kFlute = {{{1, 1, 0}, {2, 0.22f, 0.5f}, {3, 0.08f, 0.5f}},
                                  0.04f, 0.08f, 0.2f, 5, 0.15f, 0, 0.3f, 0.3f};
  static const VoiceDef kBell = {{{1, 1, 1.6f}, {2.76f, 0.35f, 5}, {4.0f, 0.2f, 7}, {5.4f, 0.12f, 10}},
                                 0.002f, 0.05f, 0, 0, 0, 1.8f, 0, 0.3f};
  static const VoiceDef kVibes = {{{1, 1, 1.1f}, {3.99f, 0.25f, 6}, {10.1f, 0.05f, 14}},
                                  0.002f, 0.1f, 0.08f, 5.5f, 0, 1.6f, 0, 0.28f};
  static const VoiceDef kXylophone = {{{1, 1, 7}, {3.93f, 0.3f, 22}, {9.2f, 0.08f, 40}},
                                      0.001f, 0.03f, 0, 0, 0, 0.5f, 0, 0.3f};
  static const VoiceDef kPluck = {{{1, 1, 2.5f}, {2, 0.5f, 4}, {3, 0.3f, 6}, {4, 0.2f, 8}, {5, 0.12f, 10}, {6, 0.08f, 12}},
                                  0.002f, 0.08f, 0, 0, 0, 0, 0, 0.22f};
  static const VoiceDef kHarp = {{{1, 1, 1.3f}, {2, 0.4f, 2.5f}, {3, 0.15f, 4}, {4, 0.08f, 6}},
                                 0.002f, 0.2f, 0, 0, 0, 1.6f, 0, 0.26f};
  static const VoiceDef kHarpsichord = {{{1, 1, 3}, {2, 0.8f, 4}, {3, 0.6f, 5}, {4, 0.5f, 6}, {5, 0.4f, 7},
                                         {6, 0.3f, 8}, {8, 0.2f, 10}, {10, 0.12f, 12}},
                                        0.001f, 0.05f, 0, 0, 0, 0, 0, 0.13f};
  static const VoiceDef kPizzicato = {{{1, 1, 9}, {2, 0.5f, 13}, {3, 0.25f, 17}, {4, 0.12f, 21}},
                                      0.002f, 0.04f, 0, 0, 0, 0.45f, 0, 0.3f};
  static const VoiceDef kBrass = {{{1, 1, 0}, {2, 0.7f, 0}, {3, 0.5f, 0}, {4, 0.35f, 0}, {5, 0.25f, 0},
                                   {6, 0.18f, 0}, {7, 0.12f, 0}, {8, 0.08f, 0}},
                                  0.03f, 0.08f, 0.12f, 5.5f, 0.3f, 0, 0.7f, 0.14f};
  static const VoiceDef kStrings = {{{1, 1, 0}, {2, 0.5f, 0}, {3, 0.33f, 0}, {4, 0.22f, 0}, {5, 0.15f, 0},
                                     {1.005f, 0.8f, 0}, {2.01f, 0.3f, 0}, {0.997f, 0.6f, 0}},
                                    0.18f, 0.25f, 0.1f, 5.2f, 0.2f, 0, 0, 0.07f};
  static const VoiceDef kFiddle = {{{1, 1, 0}, {2, 0.6f, 0}, {3, 0.45f, 0}, {4, 0.3f, 0}, {5, 0.22f, 0},
                                    {6, 0.14f, 0}, {1.004f, 0.4f, 0}},
                                   0.02f, 0.06f, 0.18f, 6, 0.12f, 0, 0.3f, 0.16f};
  static const VoiceDef kPad = {{{1, 1, 0}, {1.006f, 0.9f, 0}, {2, 0.3f, 0}, {2.003f, 0.3f, 0}, {0.5f, 0.25f, 0}},
                                0.3f, 0.35f, 0, 0, 0, 0, 0, 0.08f};
  static const VoiceDef kOrgan = {{{0.5f, 0.6f, 0}, {1, 1, 0}, {2, 0.7f, 0}, {3, 0.4f, 0}, {4, 0.35f, 0}, {6, 0.2f, 0}, {8, 0.15f, 0}},
                                  0.02f, 0.08f, 0, 0, 0, 0, 0, 0.06f};
  static const VoiceDef kBass = {{{1, 1, 0.8f}, {2, 0.5f, 3}, {3, 0.3f, 5}, {4, 0.15f, 7}, {5, 0.08f, 9}},
                                 0.004f, 0.04f, 0, 0, 0, 0, 0, 0.27f};
  static const VoiceDef kSynthBass = {{{1, 1, 0.5f}, {2, 0.5f, 2}, {3, 0.33f, 3}, {4, 0.25f, 4}, {5, 0.2f, 5},
                                       {6, 0.16f, 6}, {7, 0.14f, 7}, {8, 0.12f, 8}},
                                      0.003f, 0.03f, 0, 0, 0, 0, 0, 0.19f};
  switch (v) {
    case Voice::Square: return kSquare;
    case Voice::Saw: return kSaw;
    case Voice::Flute: return kFlute;
    case Voice::Bell: return kBell;
    case Voice::Vibes: return kVibes;
    case Voice::Xylophone: return kXylophone;
    case Voice::Harp: return kHarp;
    case Voice::Harpsichord: return kHarpsichord;
    case Voice::Pizzicato: return kPizzicato;
    case Voice::Brass: return kBrass;
    case Voice::Strings: return kStrings;
    case Voice::Fiddle: return kFiddle;
    case Voice::Pad: return kPad;
    case Voice::Organ: return kOrgan;
    case Voice::Bass: return kBass;
    case Voice::SynthBass: return kSynthBass;
    default: return kPluck;
  }
}

inline float KeyHz(int key) { return 440.0f * std::pow(2.0f, static_cast<float>(key - 69) / 12.0f); }

// Adds one pitched note to the mono samples at out, at most `limit` frames.
inline void RenderVoice(const VoiceDef& d, int key, uint32_t noteFrames, float level, uint32_t rate, uint32_t limit,
                        float* out) {
  const float hz = KeyHz(key), fr = static_cast<float>(rate);
  const uint32_t releaseFrames = static_cast<uint32_t>(d.release * fr);
  uint32_t total = d.ringSeconds > 0 ? static_cast<uint32_t>(d.ringSeconds * fr) : noteFrames + releaseFrames;
  total = std::min(total, limit);
  const size_t n = std::min<size_t>(d.partials.size(), 16);
  // Each partial turns a pair (x, y) by its angle every frame; y is its
  // sine. Four partials to a vector.
  typedef float Lanes __attribute__((vector_size(16)));
  constexpr size_t kGroups = 4;
  const size_t groups = (n + 3) / 4;
  Lanes x[kGroups], y[kGroups], amp4[kGroups], turn4[kGroups];
  for (size_t g = 0; g < kGroups; ++g) x[g] = Lanes{1, 1, 1, 1}, y[g] = amp4[g] = turn4[g] = Lanes{0, 0, 0, 0};
  float amp[16] = {}, turn[16] = {};
  const uint32_t kBlock = 32;
  for (uint32_t b = 0; b < total; b += kBlock) {
    const float t = static_cast<float>(b) / fr;
    float env = std::min(1.0f, t / d.attack);
    if (d.ringSeconds <= 0 && b >= noteFrames) env *= std::max(0.0f, 1.0f - static_cast<float>(b - noteFrames) / static_cast<float>(releaseFrames + 1));
    if (d.ringSeconds > 0 && b + 2048 > total) env *= static_cast<float>(total - b) / 2048.0f;  // the ring's end
    float bend = 1.0f;
    if (d.vibDepth > 0 && t > d.vibDelay) {
      const float depth = d.vibDepth * std::min(1.0f, (t - d.vibDelay) / 0.3f);
      bend = std::pow(2.0f, depth * SinCycles(d.vibRate * t) / 12.0f);
    }
    const float open = std::min(1.0f, t / 0.1f);
    bool audible = false;
    for (size_t j = 0; j < n; ++j) {
      const Partial& p = d.partials[j];
      const float f = hz * p.ratio * bend;
      turn[j] = 2.0f * std::sin(kTwoPi * 0.5f * std::min(f, fr * 0.45f) / fr);
      float a = p.amp * std::exp(-p.decay * t) * env;
      if (j > 0 && d.bloom > 0) a *= 1.0f - d.bloom * (1.0f - open);
      if (f > fr * 0.45f) a = 0;
      amp[j] = a;
      if (a > 1e-4f) audible = true;
    }
    if (!audible && t > d.attack) break;
    const uint32_t end = std::min(total, b + kBlock);
    const float scale = d.gain * level;
    for (size_t g = 0; g < groups; ++g) {
      amp4[g] = Lanes{amp[4 * g], amp[4 * g + 1], amp[4 * g + 2], amp[4 * g + 3]};
      turn4[g] = Lanes{turn[4 * g], turn[4 * g + 1], turn[4 * g + 2], turn[4 * g + 3]};
    }
    for (uint32_t i = b; i < end; ++i) {
      Lanes v = {0, 0, 0, 0};
      for (size_t g = 0; g < groups; ++g) {
        x[g] -= turn4[g] * y[g];
        y[g] += turn4[g] * x[g];
        v += amp4[g] * y[g];
      }
      out[i] += ((v[0] + v[1]) + (v[2] + v[3])) * scale;
    }
  }
}

// Adds one drum hit to the mono samples at out, at most `limit` frames.
inline void RenderDrum(int key, float level, uint32_t rate, uint32_t limit, Lcg* rng, float* out) {
  const float fr = static_cast<float>(rate);
  float seconds = 0.4f;
  if (key == 49 || key == 57) seconds = 1.6f;
  else if (key == 51 || key == 46) seconds = 0.7f;
  const uint32_t total = std::min(limit, static_cast<uint32_t>(seconds * fr));
  float phase = 0, low = 0, prev = 0;
  for (uint32_t i = 0; i < total; ++i) {
    const float t = static_cast<float>(i) / fr;
    float v;
    const float x = rng->Signed();
    switch (key) {
      case 35:
      case 36: {  // kick: a falling sine with a click
        phase += (48.0f + 120.0f * std::exp(-t * 28.0f)) / fr;
        v = SinCycles(phase) * std::exp(-t * 8.0f) * 0.95f + x * std::exp(-t * 400.0f) * 0.2f;
        break;
      }
      case 37: {  // side stick: a short knock
        phase += 820.0f / fr;
        v = (SinCycles(phase) * 0.6f + x * 0.4f) * std::exp(-t * 70.0f) * 0.5f;
        break;
      }
      case 38:
      case 40: {  // snare: noise over a short tone
        phase += (180.0f + 40.0f * std::exp(-t * 40.0f)) / fr;
        low += (x - low) * 0.5f;
        v = (low * 0.7f + SinCycles(phase) * 0.35f) * std::exp(-t * 16.0f) * 0.6f;
        break;
      }
      case 49:
      case 57: {  // crash: long bright noise
        v = (x - prev) * std::exp(-t * 2.6f) * 0.2f;
        break;
      }
      case 51: {  // ride: a ping over soft noise
        phase += 3150.0f / fr;
        v = (SinCycles(phase) * 0.25f + (x - prev) * 0.15f) * std::exp(-t * 5.0f) * 0.5f;
        break;
      }
      case 46: {  // open hat
        v = (x - prev) * std::exp(-t * 9.0f) * 0.22f;
        break;
      }
      case 54:
      case 70: {  // tambourine, shaker: bursts of high noise
        const float jingle = key == 54 ? 1.0f + 0.5f * SinCycles(t * 40.0f) : 1.0f;
        v = (x - prev) * std::exp(-t * (key == 54 ? 22.0f : 45.0f)) * 0.22f * jingle;
        break;
      }
      default: {  // closed hat
        v = (x - prev) * std::exp(-t * 55.0f) * 0.28f;
        break;
      }
    }
    prev = x;
    out[i] += v * level * 0.75f;
  }
}

// A small room: four damped feedback combs per side, fed from both sides.
inline void AddRoom(std::vector<float>* left, std::vector<float>* right, uint32_t rate, float mix) {
  const float delaysMs[2][4] = {{29.7f, 37.1f, 41.1f, 43.7f}, {31.3f, 35.9f, 40.3f, 45.1f}};
  const size_t frames = left->size();
  std::vector<float> wet[2] = {std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (int side = 0; side < 2; ++side)
    for (float ms : delaysMs[side]) {
      const size_t d = static_cast<size_t>(ms * static_cast<float>(rate) / 1000.0f);
      std::vector<float> line(d, 0.0f);
      float damp = 0;
      size_t at = 0;
      for (size_t i = 0; i < frames; ++i) {
        const float in = ((*left)[i] + (*right)[i]) * 0.5f;
        const float y = line[at];
        damp += (y - damp) * 0.45f;
        line[at] = in + damp * 0.72f;
        at = at + 1 == d ? 0 : at + 1;
        wet[side][i] += y * 0.25f;
      }
    }
  for (size_t i = 0; i < frames; ++i) {
    (*left)[i] += wet[0][i] * mix;
    (*right)[i] += wet[1][i] * mix;
  }
}

}  // namespace music_detail

// Renders a piece to 16-bit stereo. The result holds exactly the intro and
// one pass of the loop; what rings past the loop's end is folded onto the
// loop's start, so playing loopStart..end over and over has no seam. Notes
// of the intro stop at the loop's start.
inline std::vector<int16_t> RenderTune(const Tune& tune, uint32_t rate, uint32_t* loopStartFrame,
                                       uint32_t* loopFrames) {
  using namespace music_detail;
  const double secPerTick = tune.microsPerQuarter / 1e6 / tune.division;
  auto tickToFrame = [&](int tick) { return static_cast<uint32_t>(tick * secPerTick * rate + 0.5); };
  const uint32_t loopStart = tickToFrame(tune.loopStart);
  const uint32_t end = tickToFrame(tune.loopEnd);
  const uint32_t tail = rate * 2;
  std::vector<float> left(end + tail, 0.0f), right(end + tail, 0.0f), mono;
  Lcg rng(0x51a7e);
  // Channel by channel: its notes into one mono line, then panned.
  for (int ch = 0; ch < 16; ++ch) {
    if (tune.voices[ch] == Voice::None) continue;
    mono.assign(left.size(), 0.0f);
    for (const TuneNote& n : tune.notes) {
      if (n.channel != ch) continue;
      const uint32_t f0 = tickToFrame(n.start);
      const uint32_t len = tickToFrame(n.start + n.length) - f0;
      const uint32_t limit = (f0 < loopStart ? loopStart : end + tail) - f0;
      const float level = static_cast<float>(n.velocity) / 127.0f * static_cast<float>(tune.volume[ch]) / 100.0f;
      if (tune.voices[ch] == Voice::Drums) RenderDrum(n.key, level, rate, limit, &rng, &mono[f0]);
      else RenderVoice(VoiceOf(tune.voices[ch]), n.key, len, level, rate, limit, &mono[f0]);
    }
    // The intro's notes stop at the loop's start: a short fade before it
    // (only they sound there).
    const uint32_t fade = std::min<uint32_t>(loopStart, rate / 200);
    for (uint32_t i = 0; i < fade; ++i) mono[loopStart - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    const float pan = static_cast<float>(tune.pan[ch]) / 127.0f;
    const float gl = std::cos(pan * kTwoPi / 4.0f), gr = std::sin(pan * kTwoPi / 4.0f);
    for (size_t i = 0; i < mono.size(); ++i) {
      left[i] += mono[i] * gl;
      right[i] += mono[i] * gr;
    }
  }
  AddRoom(&left, &right, rate, 0.1f);
  // Fold the ringing past the end onto the loop start.
  for (uint32_t i = end; i < left.size(); ++i) {
    const uint32_t to = loopStart + (i - end);
    if (to >= end) break;
    left[to] += left[i];
    right[to] += right[i];
  }
  float peak = 1e-6f;
  for (uint32_t i = 0; i < end; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
  const float scale = 0.89f / peak;
  std::vector<int16_t> out(static_cast<size_t>(end) * 2);
  for (uint32_t i = 0; i < end; ++i) {
    out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i] * scale, -1.0f, 1.0f) * 32767.0f));
    out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right[i] * scale, -1.0f, 1.0f) * 32767.0f));
  }
  *loopStartFrame = loopStart;
  *loopFrames = end - loopStart;
  return out;
}

}  // namespace sampledata
