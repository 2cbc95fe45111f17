// The start-up loader and the unloader with the program's own components on
// the headless device: a missing archive, an archive without its text sprite
// file and a complete start, each followed by the unloader (twice), leave
// nothing made and release nothing twice (run under the sanitizers to see the
// latter).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_player.h"
#include "core/archive.h"
#include "core/log.h"
#include "app/supervisor_services.h"
#include "core/supervisor.h"
#include "graphics/anm_file.h"
#include "graphics/sprite_manager.h"
#include "graphics/text_surface.h"
#include "platform/gfx/device.h"
#include "platform/gfx/image_codec.h"
#include "platform/sound/midi_out.h"

namespace {

std::string g_ArchivePath;

int OpenTestArchive() {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (OpenDataArchiveAt(g_ArchivePath.c_str(), &data, &size) != 0) return -1;
  g_Supervisor.m_pVersionData = data;
  g_Supervisor.m_nVersionDataSize = static_cast<uint32_t>(size);
  return 0;
}

class SupervisorComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Saved = new CSupervisor(g_Supervisor);
    std::memset(static_cast<void*>(&g_Supervisor), 0, sizeof g_Supervisor);
    m_pSystem = platform::GraphicsSystem::Create(platform::GfxBackend::Headless);
    ASSERT_NE(m_pSystem, nullptr);
    platform::PresentParams pp = {};
    pp.backBufferFormat = platform::TextureFormat::X8R8G8B8;
    pp.windowed = 1;
    ASSERT_EQ(m_pSystem->CreateDevice(platform::DeviceType::Hal, nullptr, platform::CreateHardwareVertexProcessing,
                                      &pp, &g_Supervisor.m_pDevice),
              platform::GfxOk);
    g_Supervisor.m_PresentParams = pp;
    // The vertical sync of the headless device is not measured.
    g_Supervisor.m_bTimerPaced = 1;
    g_Supervisor.m_Config.options |= CONFIG_OPTION_NO_DIRECT_INPUT;
    m_pSavedSprites = g_pSprtCtrlInf;
    g_pSprtCtrlInf = new SprtCtrlInf();
    m_Services = *DefaultSupervisorServices();
    m_Services.openArchive = &OpenTestArchive;
    g_Supervisor.m_pServices = &m_Services;
    char dir[64] = "/tmp/qz09-supervisor-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_Dir = dir;
    g_ArchivePath = m_Dir + "/" DATA_ARCHIVE_NAME;
    g_LogBuffer.Reset();
  }
  void TearDown() override {
    delete g_pSprtCtrlInf;
    g_pSprtCtrlInf = m_pSavedSprites;
    if (g_Supervisor.m_pDevice != nullptr) {
      EXPECT_EQ(g_Supervisor.m_pDevice->LiveTextureCount(), 0u);
      g_Supervisor.m_pDevice->Release();
    }
    if (m_pSystem != nullptr) m_pSystem->Release();
    g_Supervisor = *m_Saved;
    delete m_Saved;
    std::system(("rm -rf " + m_Dir).c_str());
    g_LogBuffer.Reset();
  }

  // An archive with the marker and, as asked, the logo, "data/text.anm"
  // and "bgm/init.mid".
  void WriteArchive(bool withTextAnm) {
    CArcWriter w;
    ASSERT_TRUE(w.AddDataVersionEntry());
    std::vector<uint32_t> pixels(640 * 480, 0xff204060u);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(platform::EncodeJpeg(pixels.data(), 640, 480, 80, &jpeg));
    ASSERT_TRUE(w.AddEntry("data/title/qz09logo.jpg", jpeg.data(), static_cast<int32_t>(jpeg.size())));
    if (withTextAnm) {
      AnmEntryDesc e;
      e.textureName = "@text";
      e.sprites.push_back(AnmSpriteDef{0, 0, 0, 256, 32});
      std::vector<uint8_t> anm = WriteAnmFile({e});
      ASSERT_TRUE(w.AddEntry("data/text.anm", anm.data(), static_cast<int32_t>(anm.size())));
      // The text overlay's glyphs and its capture texture.
      for (const char* name : {"data/ascii.anm", "data/capture.anm"}) {
        AnmEntryDesc o;
        o.textureName = std::string("@") + name;
        o.sprites.push_back(AnmSpriteDef{0, 0, 0, 16, 16});
        std::vector<uint8_t> bytes = WriteAnmFile({o});
        ASSERT_TRUE(w.AddEntry(name, bytes.data(), static_cast<int32_t>(bytes.size())));
      }
    }
    CMidiFileWriter midi(0, 480);
    midi.BeginTrack();
    midi.Controller(0, 0, 121, 0);
    midi.EndOfTrack(480);
    std::vector<uint8_t> mid = midi.Finish();
    ASSERT_TRUE(w.AddEntry("bgm/init.mid", mid.data(), static_cast<int32_t>(mid.size())));
    ASSERT_EQ(w.WriteFile(g_ArchivePath.c_str()), 0);
  }

  // Nothing the loader makes is left after the unloader.
  void ExpectAllReleased() {
    EXPECT_EQ(g_Supervisor.m_pMidiPlayer, nullptr);
    EXPECT_EQ(g_Supervisor.m_pPerfTimer, nullptr);
    EXPECT_EQ(g_Supervisor.m_pVersionData, nullptr);
    EXPECT_FALSE(g_ArcFile.IsOpen());
    EXPECT_EQ(g_pTextStagingSurface, nullptr);
    EXPECT_EQ(g_pSprtCtrlInf->m_aAnmSlots[0].m_pHeader, nullptr);
    EXPECT_EQ(g_pSprtCtrlInf->m_aAnmSlots[1].m_pHeader, nullptr);
    EXPECT_EQ(g_pSprtCtrlInf->m_aAnmSlots[4].m_pHeader, nullptr);
    EXPECT_EQ(g_Supervisor.m_pDirectInput, nullptr);
    EXPECT_EQ(g_Supervisor.m_pDevice->LiveTextureCount(), 0u);
  }

  CSupervisor* m_Saved = nullptr;
  SprtCtrlInf* m_pSavedSprites = nullptr;
  platform::GraphicsSystem* m_pSystem = nullptr;
  SupervisorServices m_Services{};
  std::string m_Dir;
};

TEST_F(SupervisorComponents, MissingArchive) {
  EXPECT_EQ(CSupervisor::OnRegister(&g_Supervisor), -1);
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
}

TEST_F(SupervisorComponents, ArchiveWithoutTheTextSpriteFile) {
  WriteArchive(false);
  EXPECT_EQ(CSupervisor::OnRegister(&g_Supervisor), -1);
  // It got as far as the MIDI player.
  EXPECT_NE(g_Supervisor.m_pMidiPlayer, nullptr);
  EXPECT_TRUE(g_ArcFile.IsOpen());
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
}

TEST_F(SupervisorComponents, CompleteStartAndShutdown) {
  WriteArchive(true);
  ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0) << g_LogBuffer.Text();
  ASSERT_NE(g_Supervisor.m_pMidiPlayer, nullptr);
  EXPECT_NE(g_Supervisor.m_pMidiPlayer->m_apFileImage[30], nullptr);
  EXPECT_NE(g_Supervisor.m_pPerfTimer, nullptr);
  EXPECT_NE(g_pTextStagingSurface, nullptr);
  EXPECT_NE(g_pSprtCtrlInf->m_aAnmSlots[0].m_pHeader, nullptr);
  EXPECT_NE(g_pSprtCtrlInf->m_aAnmSlots[1].m_pHeader, nullptr);
  EXPECT_NE(g_pSprtCtrlInf->m_aAnmSlots[4].m_pHeader, nullptr);
  EXPECT_EQ(g_Supervisor.m_bHideFps, 0);
  // The logo surface was released once the measurement was over.
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
  CSupervisor::OnRemove(&g_Supervisor);
  ExpectAllReleased();
}

// The MIDI player's step starts the synthesiser's soundfont loading ahead
// of the first piece, in MIDI music mode only (the other modes never play
// MIDI and keep the memory).
TEST_F(SupervisorComponents, MidiPlayerStepPreparesTheSynthesiserInMidiMode) {
  struct PrepareCounter : platform::MidiOutBackend {
    void Prepare() override { ++prepares; }
    int Open() override { return 0; }
    void Close() override {}
    void Reset() override {}
    void ShortMsg(uint32_t) override {}
    void SysEx(const uint8_t*, uint32_t) override {}
    int prepares = 0;
  } counter;
  platform::SetMidiOutBackend(&counter);
  WriteArchive(true);
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    counter.prepares = 0;
    g_Supervisor.m_Config.bgmMode = mode;
    ASSERT_EQ(CSupervisor::OnRegister(&g_Supervisor), 0) << g_LogBuffer.Text();
    EXPECT_EQ(counter.prepares, mode == 2 ? 1 : 0);
    CSupervisor::OnRemove(&g_Supervisor);
    ExpectAllReleased();
  }
  platform::SetMidiOutBackend(nullptr);
}

}  // namespace
