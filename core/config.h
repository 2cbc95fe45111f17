// The configuration record: all settings of the program, stored as the
// 56-byte file "qz09.cfg" in the current directory. The file is read and
// written field by field in little-endian; ConfigInf is a plain struct whose
// in-memory layout is of no concern to the file.
#pragma once
#include <cstdint>

class ByteReader;
class ByteWriter;

#define CONFIG_FILE_NAME "qz09.cfg"

constexpr int32_t CONFIG_INF_SIZE = 56;
constexpr uint32_t CONFIG_VERSION = 0x00070002;
constexpr int CONFIG_PAD_BUTTONS = 9;

// Indices into ConfigInf::padButton.
enum PadButtonSlot {
  PAD_BUTTON_SHOT = 0,
  PAD_BUTTON_BOMB = 1,
  PAD_BUTTON_FOCUS = 2,
  PAD_BUTTON_MENU = 3,
  PAD_BUTTON_UP = 4,
  PAD_BUTTON_DOWN = 5,
  PAD_BUTTON_LEFT = 6,
  PAD_BUTTON_RIGHT = 7,
  PAD_BUTTON_SKIP = 8,
};

// Bits of ConfigInf::options; most switch a feature off for weak hardware.
enum ConfigOption : uint32_t {
  CONFIG_OPTION_COLOR_ADD_EMULATION = 1u << 0,  // set at every load; also by device creation
  CONFIG_OPTION_NO_VERTEX_BUFFER = 1u << 1,     // sprite colours in the vertices
  CONFIG_OPTION_REDUCED_COLOR = 1u << 2,        // 16-bit textures and back buffer
  CONFIG_OPTION_FORCE_CLEAR = 1u << 3,          // only logged
  CONFIG_OPTION_NO_SURROUND_ITEMS = 1u << 4,    // no items drawn around the play field
  CONFIG_OPTION_FLAT_SHADING = 1u << 5,
  CONFIG_OPTION_NO_DEPTH_TEST = 1u << 6,
  CONFIG_OPTION_UNUSED_7 = 1u << 7,             // cleared at every load
  CONFIG_OPTION_NO_TEXTURE_BLEND = 1u << 8,     // the texture alone, no colour compositing
  CONFIG_OPTION_REFERENCE_RASTERIZER = 1u << 9,
  CONFIG_OPTION_NO_FOG = 1u << 10,
  CONFIG_OPTION_NO_DIRECT_INPUT = 1u << 11,
  CONFIG_OPTION_REDRAW_SURROUND = 1u << 12,     // the screen surround every frame
  CONFIG_OPTION_BGM_IN_MEMORY = 1u << 13,
  CONFIG_OPTION_NO_VSYNC = 1u << 14,            // frames paced by the timer
};

// ConfigInf::bgmMode.
enum BgmMode : uint8_t { BGM_MODE_OFF = 0, BGM_MODE_WAVE = 1, BGM_MODE_MIDI = 2 };

struct ConfigInf {
  int16_t padButton[CONFIG_PAD_BUTTONS];  // shot, bomb, focus, menu, up, down, left, right, skip; -1 none
  uint8_t spare18[2];
  uint32_t version;        // CONFIG_VERSION
  int16_t padThresholdX;   // pad axis dead zones
  int16_t padThresholdY;
  uint8_t lives;           // 0-4
  uint8_t bombs;           // 0-3
  uint8_t colorDepth;      // 0 32-bit, 1 16-bit, 0xff not yet set
  uint8_t bgmMode;         // 0 off, 1 wave, 2 MIDI
  uint8_t seEnabled;       // 0-1
  uint8_t difficulty;      // 0-5, the one last chosen
  uint8_t windowed;        // 1 windowed, 0 full screen
  uint8_t frameSkip;       // 0-2: updates per drawn frame minus one
  uint8_t sceneryDensity;  // 0 none, 1 every other one, 2 all
  uint8_t slowMode;        // 0-1
  uint8_t autoFocus;       // 0-1: holding shot also focuses
  uint8_t spare39[13];
  uint32_t options;        // ConfigOption bits
};

// Pad buttons the key-configuration screen restores: the defaults, or the
// buttons of the last valid file loaded.
extern int16_t DefaultPadButtons[CONFIG_PAD_BUTTONS];

// The 56 file bytes, field by field. Reading fails (and zeroes what it could
// not read) when fewer than 56 bytes remain.
bool ReadConfigInf(ByteReader& reader, ConfigInf* config);
void WriteConfigInf(ByteWriter& writer, const ConfigInf& config);

// Decodes up to 56 bytes into a zeroed record: a shorter block fills only its
// length, as the loader takes a short file.
void DecodeConfigBytes(const uint8_t* data, int32_t size, ConfigInf* config);

// Every range of the record and its version (the file length is the caller's).
bool IsConfigInfValid(const ConfigInf& config);

// Defaults for every field that has one; spare bytes and options stay.
void ApplyConfigDefaults(ConfigInf* config);

// The record a start makes when it finds no configuration file, as the
// load makes it: every default, with the option bits every load fixes (and
// logs, none for the defaults); timerPaced receives the vertical-sync
// setting. Nothing is read or written.
void MakeFirstStartConfig(ConfigInf* config, int32_t* timerPaced);

// The whole load of the configuration file at start-up: read, validate or
// default, fix the option bits, log them, write the record back. timerPaced
// receives the vertical-sync setting (1 when the timer paces the frames).
// 0, or -1 when the file could not be written back (two fatal lines logged).
int LoadConfigFile(const char* path, ConfigInf* config, int32_t* timerPaced);

// Writes the 56 bytes with WriteWholeFile: 0, -1 cannot create, -2 short write.
int SaveConfigFile(const char* path, const ConfigInf& config, int* error = nullptr);
