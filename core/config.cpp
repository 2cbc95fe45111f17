#include "core/config.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/file.h"
#include "core/log.h"
#include "core/supervisor.h"

int16_t DefaultPadButtons[CONFIG_PAD_BUTTONS] = {0, 1, 2, 4, -1, -1, -1, -1, 3};

namespace {
// Wave music is the default only when its first file lies in the current
// directory; otherwise MIDI from the archive.
const char kFirstWaveMusic[] = "bgm/qz09_01.wav";
}  // namespace

bool ReadConfigInf(ByteReader& r, ConfigInf* c) {
  std::memset(c, 0, sizeof *c);
  if (r.Remaining() < static_cast<size_t>(CONFIG_INF_SIZE)) {
    r.Fail();
    return false;
  }
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) c->padButton[i] = r.I16();
  r.Bytes(c->spare18, sizeof c->spare18);
  c->version = r.U32();
  c->padThresholdX = r.I16();
  c->padThresholdY = r.I16();
  c->lives = r.U8();
  c->bombs = r.U8();
  c->colorDepth = r.U8();
  c->bgmMode = r.U8();
  c->seEnabled = r.U8();
  c->difficulty = r.U8();
  c->windowed = r.U8();
  c->frameSkip = r.U8();
  c->sceneryDensity = r.U8();
  c->slowMode = r.U8();
  c->autoFocus = r.U8();
  r.Bytes(c->spare39, sizeof c->spare39);
  c->options = r.U32();
  return r.Ok();
}

void WriteConfigInf(ByteWriter& w, const ConfigInf& c) {
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) w.I16(c.padButton[i]);
  w.Bytes(c.spare18, sizeof c.spare18);
  w.U32(c.version);
  w.I16(c.padThresholdX);
  w.I16(c.padThresholdY);
  w.U8(c.lives);
  w.U8(c.bombs);
  w.U8(c.colorDepth);
  w.U8(c.bgmMode);
  w.U8(c.seEnabled);
  w.U8(c.difficulty);
  w.U8(c.windowed);
  w.U8(c.frameSkip);
  w.U8(c.sceneryDensity);
  w.U8(c.slowMode);
  w.U8(c.autoFocus);
  w.Bytes(c.spare39, sizeof c.spare39);
  w.U32(c.options);
}

void DecodeConfigBytes(const uint8_t* data, int32_t size, ConfigInf* config) {
  // A short file fills only its length; the rest of the record stays zero.
  uint8_t bytes[CONFIG_INF_SIZE] = {};
  if (data && size > 0) std::memcpy(bytes, data, size < CONFIG_INF_SIZE ? size : CONFIG_INF_SIZE);
  ByteReader r(bytes, sizeof bytes);
  ReadConfigInf(r, config);
}

bool IsConfigInfValid(const ConfigInf& c) {
  return c.version == CONFIG_VERSION && c.lives <= 4 && c.bombs <= 3 && c.colorDepth <= 1 &&
         c.bgmMode <= 2 && c.seEnabled <= 1 && c.difficulty <= 5 && c.windowed <= 1 && c.frameSkip <= 2 &&
         c.sceneryDensity <= 2 && c.slowMode <= 1 && c.autoFocus <= 1;
}

void ApplyConfigDefaults(ConfigInf* c) {
  for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) c->padButton[i] = DefaultPadButtons[i];
  c->version = CONFIG_VERSION;
  c->padThresholdX = 600;
  c->padThresholdY = 600;
  c->lives = 2;
  c->bombs = 3;
  c->colorDepth = 0xff;
  c->bgmMode = FileExists(kFirstWaveMusic) ? 1 : 2;
  c->seEnabled = 1;
  c->difficulty = 1;
  c->windowed = 0;
  c->frameSkip = 0;
  c->sceneryDensity = 2;
  c->slowMode = 0;
  c->autoFocus = 1;
}

int SaveConfigFile(const char* path, const ConfigInf& config, int* error) {
  ByteWriter w;
  WriteConfigInf(w, config);
  return WriteWholeFile(path, w.Data(), static_cast<int32_t>(w.Size()), error);
}

namespace {

// What every load does to the record it made, read or defaulted: the option
// bits fixed, each one set logged, and the timer pacing they ask for.
void SettleOptions(ConfigInf* config, int32_t* timerPaced) {
  uint32_t& options = config->options;
  options |= CONFIG_OPTION_COLOR_ADD_EMULATION;

  // Each line is its own literal: the log converts format strings, not
  // arguments, to Shift-JIS. The order is the one the log has always had.
  if (options & CONFIG_OPTION_NO_VERTEX_BUFFER) g_LogBuffer.Printf("頂点バッファの使用を抑制します\r\n");
  if (options & CONFIG_OPTION_NO_FOG) g_LogBuffer.Printf("フォグの使用を抑制します\r\n");
  if (options & CONFIG_OPTION_REDUCED_COLOR) g_LogBuffer.Printf("16Bit のテクスチャの使用を強制します\r\n");
  if (options & (CONFIG_OPTION_FORCE_CLEAR | CONFIG_OPTION_NO_SURROUND_ITEMS))
    g_LogBuffer.Printf("バックバッファの消去を強制します\r\n");
  if (options & CONFIG_OPTION_NO_SURROUND_ITEMS) g_LogBuffer.Printf("ゲーム周りのアイテムの描画を抑制します\r\n");
  if (options & CONFIG_OPTION_FLAT_SHADING) g_LogBuffer.Printf("グーローシェーディングを抑制します\r\n");
  if (options & CONFIG_OPTION_NO_DEPTH_TEST) g_LogBuffer.Printf("デプステストを抑制します\r\n");
  *timerPaced = 0;
  options &= ~static_cast<uint32_t>(CONFIG_OPTION_UNUSED_7);
  // This line has always lacked its line end.
  if (options & CONFIG_OPTION_NO_TEXTURE_BLEND) g_LogBuffer.Printf("テクスチャの色合成を抑制しますn");
  if (config->windowed) g_LogBuffer.Printf("ウィンドウモードで起動します\r\n");
  if (options & CONFIG_OPTION_REFERENCE_RASTERIZER) g_LogBuffer.Printf("リファレンスラスタライザを強制します\r\n");
  if (options & CONFIG_OPTION_NO_DIRECT_INPUT)
    g_LogBuffer.Printf("パッド、キーボードの入力に DirectInput を使用しません\r\n");
  if (options & CONFIG_OPTION_REDRAW_SURROUND) g_LogBuffer.Printf("画面周りを毎回描画します\r\n");
  if (options & CONFIG_OPTION_BGM_IN_MEMORY) g_LogBuffer.Printf("ＢＧＭをメモリに読み込みます\r\n");
  if (options & CONFIG_OPTION_NO_VSYNC) {
    g_LogBuffer.Printf("垂直同期を取りません\r\n");
    *timerPaced = 1;
  }
}

}  // namespace

void MakeFirstStartConfig(ConfigInf* config, int32_t* timerPaced) {
  std::memset(config, 0, sizeof *config);
  ApplyConfigDefaults(config);
  SettleOptions(config, timerPaced);
}

int LoadConfigFile(const char* path, ConfigInf* config, int32_t* timerPaced) {
  std::memset(config, 0, sizeof *config);
  // Only the record's 56 bytes are read: a file of any other size is
  // invalid, however large, and what the defaults keep comes from its start.
  uint8_t bytes[CONFIG_INF_SIZE];
  int64_t fileSize = 0;
  const int32_t got = ReadDiskFileStart(path, bytes, CONFIG_INF_SIZE, &fileSize);
  if (got < 0) {
    g_LogBuffer.Printf("コンフィグデータが見つからないので初期化しました\r\n");
    MakeFirstStartConfig(config, timerPaced);
  } else {
    DecodeConfigBytes(bytes, got, config);
    if (fileSize == CONFIG_INF_SIZE && got == CONFIG_INF_SIZE && IsConfigInfValid(*config)) {
      for (int i = 0; i < CONFIG_PAD_BUTTONS; ++i) DefaultPadButtons[i] = config->padButton[i];
    } else {
      g_LogBuffer.Printf("コンフィグデータが異常でしたので再初期化しました\r\n");
      ApplyConfigDefaults(config);
    }
    SettleOptions(config, timerPaced);
  }

  int error = 0;
  if (SaveConfigFile(path, *config, &error) != 0) {
    // The file's line carries the reason, as every failed write's does.
    LogWriteFailure(path, error);
    g_LogBuffer.PrintfError("フォルダが書込み禁止属性になっているか、ディスクがいっぱいいっぱいになってませんか？\r\n");
    return -1;
  }
  return 0;
}

int CSupervisor::LoadConfig(const char* fileName) { return LoadConfigFile(fileName, &m_Config, &m_bTimerPaced); }
