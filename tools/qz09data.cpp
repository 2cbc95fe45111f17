// qz09data: makes the program's data set from code alone.
//
//   qz09data <output directory>
//
// writes <output directory>/qz09tr.dat (the data archive) and the music
// waves the program reads from disk, <output directory>/bgm/*.wav. Every
// picture is drawn here, every sound synthesised here and the music composed
// here; each file goes through the project's own writer of its format. The
// output depends on nothing but this build and the installed gothic face,
// byte for byte.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/bgm_loop_file.h"
#include "audio/midi_file.h"
#include "audio/sound_player.h"
#include "audio/wave_file.h"
#include "core/archive.h"
#include "core/byte_writer.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_script.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image_codec.h"
#include "sampledata/bullets.h"
#include "sampledata/canvas.h"
#include "sampledata/enemies.h"
#include "sampledata/enemy_scripts.h"
#include "sampledata/front.h"
#include "sampledata/hud.h"
#include "sampledata/music.h"
#include "sampledata/overlay.h"
#include "sampledata/player.h"
#include "sampledata/sound.h"
#include "sampledata/stage.h"

using namespace sampledata;

namespace {

constexpr uint32_t kSfxRate = 22050;
constexpr uint32_t kMusicRate = 44100;
const char kInitMidi[] = "bgm/init.mid";

struct Output {
  CArcWriter archive;
  std::string dir;
  int failures = 0;

  void Add(const char* name, const std::vector<uint8_t>& bytes) {
    if (!archive.AddEntry(name, bytes.data(), static_cast<int32_t>(bytes.size()))) {
      std::fprintf(stderr, "qz09data: cannot add %s\n", name);
      ++failures;
    }
  }
  void Fail(const char* what) {
    std::fprintf(stderr, "qz09data: %s\n", what);
    ++failures;
  }
};

platform::WaveFormat PcmFormat(uint16_t channels, uint32_t rate) {
  platform::WaveFormat f{};
  f.formatTag = 1;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = 16;
  f.blockAlign = static_cast<uint16_t>(channels * 2);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.extraSize = 0;
  return f;
}

// Half-width text drawn with the system's Japanese gothic face through the
// platform font service, white on black, read back as coverage: the text in
// its colour over a shadow. Without a usable face Draw returns false and the
// callers fall back to the segment lettering.
class TextWriter {
 public:
  // Cell height in pixels; text of up to maxChars characters.
  TextWriter(int height, int maxChars) {
    platform::TextFontRequest request{};
    request.height = height;
    request.weight = 700;
    request.charset = platform::TEXT_CHARSET_SHIFTJIS;
    request.quality = platform::TEXT_QUALITY_ANTIALIASED;
    request.pitchAndFamily = platform::TEXT_PITCH_FIXED | platform::TEXT_FAMILY_ROMAN;
    request.face = "IPAGothic";
    const platform::TextPixelLayout layout = {32, 0, 0xff0000, 0xff00, 0xff};
    m_nHeight = height;
    m_bReady = m_Font.Create(request) == 0 &&
               m_Bitmap.Create(m_Font.HalfAdvance() * maxChars + 8, height + 8, layout) == 0;
    if (m_bReady) {
      m_Context.SelectBitmap(&m_Bitmap);
      m_Context.SelectFont(&m_Font);
      m_Context.SetTextColor(0xffffff);
      m_Context.SetBackgroundMode(platform::TEXT_BK_TRANSPARENT);
    }
  }
  ~TextWriter() {
    m_Font.Release();
    m_Bitmap.Release();
    platform::ShutdownTextFonts();
  }

  int Width(const char* text) const { return m_bReady ? m_Font.HalfAdvance() * static_cast<int>(std::strlen(text)) : 0; }

  // The text with its cell's top-left at (x, y), the shadow `shadow` pixels
  // down and right.
  bool Draw(Canvas* c, int x, int y, const char* text, uint32_t colour, int shadow) {
    if (!m_bReady) return false;
    int n = static_cast<int>(std::strlen(text));
    if (shadow > 0) Compose(c, x + shadow, y + shadow, text, n, Argb(static_cast<int>(colour >> 24) * 3 / 4, 0, 0, 0));
    Compose(c, x, y, text, n, colour);
    return true;
  }

 private:
  void Compose(Canvas* c, int x, int y, const char* text, int n, uint32_t colour) {
    std::memset(m_Bitmap.m_pPixels, 0, static_cast<size_t>(m_Bitmap.m_nPitch) * m_Bitmap.m_nHeight);
    m_Context.TextOut(0, 0, text, n);
    int w = std::min(m_Bitmap.m_nWidth, m_Font.HalfAdvance() * n);
    for (int j = 0; j < m_nHeight; ++j)
      for (int i = 0; i < w; ++i) {
        const uint8_t* p = m_Bitmap.m_pPixels + j * m_Bitmap.m_nPitch + i * 4;
        if (p[1]) c->Blend(x + i, y + j, colour, static_cast<float>(p[1]) / 255.0f);  // green: white text
      }
  }

  platform::TextFont m_Font;
  platform::TextBitmap m_Bitmap;
  platform::TextContext m_Context;
  int m_nHeight = 0;
  bool m_bReady = false;
};

// ---- Pictures ----------------------------------------------------------

// The title logo shown while the display is measured: a night-sky gradient,
// a ring of bullets around a glow, and the name in segment lettering.
void MakeLogo(Output& out) {
  Canvas c(640, 480);
  c.VerticalGradient(Argb(255, 8, 6, 30), Argb(255, 52, 20, 74));
  Lcg rng(0x1090);
  for (int i = 0; i < 260; ++i) {
    float x = rng.Unit() * 640.0f, y = rng.Unit() * 480.0f;
    int b = 120 + static_cast<int>(rng.Unit() * 135.0f);
    c.Disc(x, y, 0.6f + rng.Unit() * 0.9f, Argb(255, b, b, 255));
  }
  const float cx = 320.0f, cy = 220.0f;
  c.Glow(cx, cy, 210.0f, Argb(150, 120, 70, 200));
  c.Ring(cx, cy, 150.0f, 154.0f, Argb(200, 230, 200, 255));
  c.Ring(cx, cy, 118.0f, 119.5f, Argb(160, 180, 160, 255));
  for (int i = 0; i < 24; ++i) {
    float a = static_cast<float>(i) * 2.0f * kPi / 24.0f;
    float r = i % 2 ? 136.0f : 168.0f;
    uint32_t col = i % 3 == 0 ? Argb(255, 255, 120, 160) : i % 3 == 1 ? Argb(255, 140, 200, 255)
                                                                     : Argb(255, 250, 240, 140);
    c.Diamond(cx + r * std::cos(a), cy + r * std::sin(a), i % 2 ? 5.0f : 7.0f, col);
  }
  // The name large and centred, a thin bar and a line beneath.
  {
    TextWriter big(112, 4);
    const char* name = "qz09";
    if (!big.Draw(&c, 320 - big.Width(name) / 2, 164, name, Argb(255, 250, 246, 255), 4)) {
      int x = 320 - (4 * 52 + 3 * 16) / 2;
      for (int i = 0; name[i]; ++i, x += 52 + 16) c.SegmentChar(x, 178, 52, 92, 12, name[i], Argb(255, 250, 246, 255));
    }
  }
  c.FillRect(190, 398, 260, 2, Argb(200, 230, 200, 255));
  {
    TextWriter small(24, 24);
    const char* sub = "sample data set";
    small.Draw(&c, 320 - small.Width(sub) / 2, 410, sub, Argb(255, 220, 210, 250), 2);
  }
  std::vector<uint8_t> jpeg;
  if (!platform::EncodeJpeg(c.Data(), 640, 480, 90, &jpeg)) return out.Fail("logo: JPEG encoding failed");
  out.Add("data/title/qz09logo.jpg", jpeg);
}

std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> png;
  if (!platform::EncodePng(c.Data(), static_cast<uint32_t>(c.Width()), static_cast<uint32_t>(c.Height()), true, &png))
    png.clear();
  return png;
}

// One script that shows sprite `id` of its own file and holds.
AnmScriptDesc ShowAndHold(int scriptId, int spriteId) {
  SprtScriptBuilder b;
  b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(spriteId)});
  b.Op(static_cast<int>(SprtOpcode::Stop), 0);
  b.Op(-1, 0);
  return AnmScriptDesc{scriptId, b.Bytes()};
}

// "data/text.anm" (slot 0, base 1792): an empty texture that text is drawn
// into, cut into bands of 512 × 32 declared pixels; band i is sprite i and
// script i shows it.
void MakeTextAnm(Output& out) {
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  e.nFormat = 1;
  e.textureName = "@text";
  for (int i = 0; i < 16; ++i) {
    e.sprites.push_back(AnmSpriteDef{i, 0.0f, static_cast<float>(i * 32), 512.0f, 32.0f});
    e.scripts.push_back(ShowAndHold(i, i));
  }
  ExtendTextAnm(&e);
  out.Add("data/text.anm", WriteAnmFile({e}));
}

// "data/ascii.anm" (slot 1, base 0) and its texture: a 16 × 16 grid of
// 16-pixel cells, cell n holding sprite n. Glyph of character c at c − 1 and
// its pre-coloured twin at c + 123; popup digits 0-9 and minus at 0-10 with
// two fading sets after them (at 11 and 21); gauge digits at 132 + digit
// and the overlay's and the menus' pictures and scripts
// (sampledata/overlay.h).
void MakeAsciiAnm(Output& out) {
  Canvas c(256, kOverlayTextureHeight, 0);
  TextWriter glyphs(16, 1);
  auto cell = [&](int id, char ch, uint32_t colour, int inset) {
    int x = (id % 16) * 16, y = (id / 16) * 16;
    c.ClearRect(x, y, 16, 16, 0);
    if (ch == ' ') return;
    const char text[2] = {ch, 0};
    if (glyphs.Draw(&c, x + (16 - glyphs.Width(text)) / 2, y, text, colour, 1)) return;
    c.SegmentChar(x + 1 + inset + 1, y + 1 + inset + 1, 12 - 2 * inset, 14 - 2 * inset, 2, ch, Argb(200, 0, 0, 0));
    c.SegmentChar(x + 1 + inset, y + 1 + inset, 12 - 2 * inset, 14 - 2 * inset, 2, ch, colour);
  };
  std::vector<AnmSpriteDef> sprites;
  auto define = [&](int id) {
    sprites.push_back(AnmSpriteDef{id, static_cast<float>((id % 16) * 16), static_cast<float>((id / 16) * 16), 16.0f, 16.0f});
  };
  for (int ch = 32; ch < 127; ++ch) {
    cell(ch - 1, static_cast<char>(ch), Argb(255, 255, 255, 255), 0);
    cell(ch + 123, static_cast<char>(ch), Argb(255, 255, 224, 128), 0);
  }
  const char popup[11] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '-'};
  const int setBase[3] = {0, 11, 21};
  const int setAlpha[3] = {255, 170, 85};
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < 11; ++i) {
      int id = setBase[s] + i;
      if (id == 31) continue;  // the space glyph's cell
      cell(id, popup[i], Argb(setAlpha[s], 255, 255, 255), 1);
    }
  // 0x7F, the rub-out of the name entry: an arrow to the left.
  {
    const int x = (126 % 16) * 16, y = (126 / 16) * 16;
    c.ClearRect(x, y, 16, 16, 0);
    for (int j = 0; j < 5; ++j) c.FillRect(x + 3 + j, y + 8 - j, 1, 2 * j + 1, Argb(255, 255, 255, 255));
    c.FillRect(x + 8, y + 7, 5, 3, Argb(255, 255, 255, 255));
  }
  for (int id = 0; id < 256; ++id) {
    bool used = id <= 31 || (id >= 31 && id <= 126) || (id >= 132 && id < 142) || (id >= 155 && id < 250);
    if (used) define(id);
  }
  AddNameGridGlyphs(&c, &sprites);
  std::vector<AnmScriptDesc> scripts;
  TextWriter words(16, 14);
  AddOverlayParts(&sprites, &scripts, &c, [&](Canvas* cv, int x, int y, int w, int h, const char* text, uint32_t colour) {
    if (words.Draw(cv, x + (w - words.Width(text)) / 2, y + (h - 16) / 2, text, colour, 1)) return;
    const int n = static_cast<int>(std::strlen(text));
    for (int i = 0; i < n; ++i) cv->SegmentChar(x + (w - n * 9) / 2 + i * 9, y + 4, 7, 16, 2, text[i], colour);
  });
  AddHudAsciiParts(&sprites, &scripts, &c);
  std::vector<uint8_t> png = Png(c);
  if (png.empty()) return out.Fail("ascii: PNG encoding failed");
  out.Add("data/ascii.png", png);
  AnmEntryDesc e;
  e.nTextureWidth = 256;
  e.nTextureHeight = kOverlayTextureHeight;
  e.nFormat = 1;
  e.textureName = "data/ascii.png";
  e.sprites = sprites;
  e.scripts = scripts;
  out.Add("data/ascii.anm", WriteAnmFile({e}));
}

// "data/capture.anm" (slot 4, base 1828): the texture a captured play field
// (384 × 448) is copied into, and the script that shows it. The menus place
// the picture at the play field's top-left corner (32, 16): the script
// anchors the sprite there, so that it covers the field it was taken from.
void MakeCaptureAnm(Output& out) {
  AnmEntryDesc e;
  e.nTextureWidth = 512;
  e.nTextureHeight = 512;
  e.nFormat = 1;
  e.textureName = "@capture";
  e.sprites.push_back(AnmSpriteDef{0, 0.0f, 0.0f, 384.0f, 448.0f});
  {
    SprtScriptBuilder b;
    b.Op(static_cast<int>(SprtOpcode::AnchorTopLeft), 0);
    b.Op(static_cast<int>(SprtOpcode::Sprite), 0, {SprtArg::I(0)});
    b.Op(static_cast<int>(SprtOpcode::Stop), 0);
    b.Op(-1, 0);
    e.scripts.push_back(AnmScriptDesc{0, b.Bytes()});
  }
  AddHudCaptureParts(&e.sprites, &e.scripts);
  out.Add("data/capture.anm", WriteAnmFile({e}));
}

// ---- Sounds ------------------------------------------------------------

void MakeSoundEffects(Output& out) {
  const SfxRecipe* recipes = SfxRecipes();
  platform::WaveFormat fmt = PcmFormat(1, kSfxRate);
  static_assert(kSoundWaveCount == 30, "one recipe per sound-effect wave");
  for (int i = 0; i < kSoundWaveCount; ++i) {
    std::vector<int16_t> s = SynthesizeSfx(recipes[i], kSfxRate, 0x5e00u + static_cast<uint32_t>(i));
    out.Add(SoundEffectWavNames[i], MakeWaveImage(fmt, s.data(), static_cast<uint32_t>(s.size() * 2)));
  }
}

// "bgm/init.mid": puts a synthesiser into a known state and plays nothing.
std::vector<uint8_t> MakeInitMidi() {
  CMidiFileWriter w(0, 480);
  w.BeginTrack();
  const uint8_t gmOn[] = {0x7e, 0x7f, 0x09, 0x01, 0xf7};
  w.SysEx(0, gmOn, sizeof gmOn);
  for (int ch = 0; ch < 16; ++ch) {
    w.Controller(0, ch, 121, 0);  // reset all controllers
    w.Controller(0, ch, 123, 0);  // all notes off
    w.Controller(0, ch, 7, 100);
    w.Controller(0, ch, 10, 64);
    w.ProgramChange(0, ch, 0);
  }
  w.EndOfTrack(480);
  return w.Finish();
}

// The tune as a format-1 file: a conductor track with the tempo and the
// loop start (controller 2), one track per instrument, and a last track with
// the loop end (controller 4). The sequencer saves every track's position at
// the loop start and restores them at the loop end, so the start sits in
// the first track (nothing at that tick has been played yet) and the end in
// the last one (every note ending on that tick has been released). The
// instrument tracks end one beat after the loop end, so none of them has
// ended when the loop goes back.
std::vector<uint8_t> MakeTuneMidi(const Tune& tune) {
  const int kMarkerChannel = 15;
  CMidiFileWriter w(1, static_cast<uint16_t>(tune.division));
  w.BeginTrack();
  w.Tempo(0, static_cast<uint32_t>(tune.microsPerQuarter));
  w.Controller(static_cast<uint32_t>(tune.loopStart), kMarkerChannel, 2, 0);
  w.EndOfTrack(static_cast<uint32_t>(tune.loopEnd - tune.loopStart + tune.division));

  struct Ev { int tick; int order; uint8_t status, a, b; };
  for (int ch = 0; ch < 16; ++ch) {
    if (tune.programs[ch] < 0) continue;
    std::vector<Ev> evs;
    for (const TuneNote& n : tune.notes) {
      if (n.channel != ch) continue;
      evs.push_back({n.start, 1, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)});
      evs.push_back({n.start + n.length, 0, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(n.key), 0});
    }
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& x, const Ev& y) {
      return x.tick != y.tick ? x.tick < y.tick : x.order < y.order;
    });
    w.BeginTrack();
    if (ch != 9) w.ProgramChange(0, ch, tune.programs[ch]);
    w.Controller(0, ch, 7, MidiChannelVolume(tune, ch));
    w.Controller(0, ch, 10, tune.pan[ch]);
    w.Controller(0, ch, 91, 40);  // a little reverb
    int tick = 0;
    for (const Ev& e : evs) {
      w.Event(static_cast<uint32_t>(e.tick - tick), {e.status, e.a, e.b});
      tick = e.tick;
    }
    w.EndOfTrack(static_cast<uint32_t>(tune.loopEnd + tune.division - tick));
  }
  w.BeginTrack();
  w.Controller(static_cast<uint32_t>(tune.loopEnd), kMarkerChannel, 4, 0);
  w.EndOfTrack(static_cast<uint32_t>(tune.division));
  return w.Finish();
}

// The seven pieces: each as "bgm/qz09_0N.mid" in the archive, its wave
// "bgm/qz09_0N.wav" on disk and the wave's loop points in the archive.
void MakeMusic(Output& out) {
  out.Add(kInitMidi, MakeInitMidi());
  std::string bgmDir = out.dir + "/bgm";
  mkdir(bgmDir.c_str(), 0755);
  for (int piece = 0; piece < kMusicPieceCount; ++piece) {
    const std::string midi = MusicMidiName(piece);
    const Tune tune = ComposePiece(piece);
    if (!tune.error.empty()) return out.Fail((midi + ": " + tune.error).c_str());
    out.Add(midi.c_str(), MakeTuneMidi(tune));
    uint32_t loopStart = 0, loopFrames = 0;
    const std::vector<int16_t> pcm = RenderTune(tune, kMusicRate, &loopStart, &loopFrames);
    const std::vector<uint8_t> wave =
        MakeWaveImage(PcmFormat(2, kMusicRate), pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    const std::string waveName = midi.substr(0, midi.size() - 3) + "wav";
    if (WriteWaveFile((out.dir + "/" + waveName).c_str(), wave) != 0) return out.Fail(("cannot write " + waveName).c_str());
    const std::string sli = WriteBgmLoopFile(loopStart, loopFrames);
    out.Add((waveName + ".sli").c_str(), std::vector<uint8_t>(sli.begin(), sli.end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qz09data <output directory>\n");
    return 2;
  }
  Output out;
  out.dir = argv[1];
  mkdir(out.dir.c_str(), 0755);

  if (!out.archive.AddDataVersionEntry()) out.Fail("cannot add the data-version marker");
  MakeLogo(out);
  MakeTextAnm(out);
  MakeAsciiAnm(out);
  MakeCaptureAnm(out);
  MakeStageData(out);
  MakePlayerData([&](const char* name, const std::vector<uint8_t>& bytes) { out.Add(name, bytes); }, &Png);
  MakeBulletData(out);
  MakeEnemyData(out);
  MakeSoundEffects(out);
  MakeMusic(out);
  MakeEnemyScripts(out);
  MakeHudData(out, [](Canvas* c, int x, int y, int w, int h, const char* text, uint32_t colour) {
    static TextWriter words(16, 40);
    // A word stays inside its box: the picture's other sprites lie around
    // it. One that does not fit in the face is drawn in segments.
    if (words.Width(text) > w || h < 16) return sampledata::hud_detail::SegmentWords(c, x, y, w, h, text, colour);
    Canvas box(w, h);
    const int cw = std::min(w, c->Width() - x), ch = std::min(h, c->Height() - y);
    for (int j = 0; j < ch; ++j)
      for (int i = 0; i < cw; ++i) box.Set(i, j, c->At(x + i, y + j));
    if (!words.Draw(&box, (w - words.Width(text)) / 2, (h - 16) / 2, text, colour, 1))
      return sampledata::hud_detail::SegmentWords(c, x, y, w, h, text, colour);
    for (int j = 0; j < ch; ++j)
      for (int i = 0; i < cw; ++i) c->Set(x + i, y + j, box.At(i, j));
  });
  {
    TextWriter words(16, 14);
    // A text with a line break, a message that says why in a word's cell:
    // two lines in a smaller face, one in each half of the cell.
    TextWriter small(12, 24);
    auto drawWord = [&](Canvas* cv, int x, int y, int w, int h, const char* text, uint32_t colour) {
      if (const char* nl = std::strchr(text, '\n')) {
        const std::string lines[2] = {std::string(text, nl), std::string(nl + 1)};
        bool drawn = true;
        for (int i = 0; i < 2 && drawn; ++i)
          drawn = small.Draw(cv, x + (w - small.Width(lines[i].c_str())) / 2, y + i * h / 2 + (h / 2 - 12) / 2,
                             lines[i].c_str(), colour, 1);
        if (drawn) return;
        for (int i = 0; i < 2; ++i) {
          const int n = static_cast<int>(lines[i].size());
          for (int k = 0; k < n; ++k)
            cv->SegmentChar(x + (w - n * 6) / 2 + k * 6, y + 1 + i * h / 2, 5, 10, 1, lines[i][k], colour);
        }
        return;
      }
      if (words.Draw(cv, x + (w - words.Width(text)) / 2, y + (h - 16) / 2, text, colour, 1)) return;
      const int n = static_cast<int>(std::strlen(text));
      for (int i = 0; i < n; ++i) cv->SegmentChar(x + (w - n * 9) / 2 + i * 9, y + 4, 7, 16, 2, text[i], colour);
    };
    auto add = [&](const char* name, const std::vector<uint8_t>& bytes) { out.Add(name, bytes); };
    auto fail = [&](const char* what) { out.Fail(what); };
    // The title's rows say what a shot type or a difficulty does: longer lines.
    TextWriter lines(16, 28);
    auto drawLine = [&](Canvas* cv, int x, int y, int w, int h, const char* text, uint32_t colour) {
      if (lines.Draw(cv, x + (w - lines.Width(text)) / 2, y + (h - 16) / 2, text, colour, 1)) return;
      drawWord(cv, x, y, w, h, text, colour);
    };
    MakeTitleData(add, drawLine, &Png, fail);
    // A heading over the text overlay's lines: a face at least as large as
    // its glyphs.
    TextWriter heading(20, 26);
    auto drawHeading = [&](Canvas* cv, int x, int y, int w, int h, const char* text, uint32_t colour) {
      if (heading.Width(text) <= w && heading.Draw(cv, x + (w - heading.Width(text)) / 2, y + (h - 20) / 2, text, colour, 1))
        return;
      drawWord(cv, x, y, w, h, text, colour);
    };
    MakeResultData(add, drawWord, drawHeading, &Png, fail);
    MakeMusicRoomData(add, fail);
  }

  std::string archivePath = out.dir + "/" DATA_ARCHIVE_NAME;
  if (out.failures == 0 && out.archive.WriteFile(archivePath.c_str()) != 0) out.Fail("cannot write the archive");
  if (out.failures) return 1;
  std::printf("qz09data: %d entries in %s\n", out.archive.GetEntryCount(), archivePath.c_str());
  return 0;
}
