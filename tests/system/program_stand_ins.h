// Stand-ins for running the program's entry inside a test program: the test
// program lives apart from the data archive, and no title scene exists yet
// to keep the program running after its start-up.
#pragma once
#include <cstdint>

#include <unistd.h>

#include "app/main_window.h"
#include "app/supervisor_services.h"
#include "core/archive.h"
#include "core/chain.h"
#include "core/config.h"
#include "core/supervisor.h"

// The supervisor's archive step on the build's sample archive.
inline int OpenBuildArchive() {
  uint8_t* data = nullptr;
  int32_t size = 0;
  if (OpenDataArchiveAt(QZ09_BUILD_DIR "/" DATA_ARCHIVE_NAME, &data, &size) != 0) return -1;
  g_Supervisor.m_pVersionData = data;
  g_Supervisor.m_nVersionDataSize = static_cast<uint32_t>(size);
  return 0;
}

// The title scene taken as started: the program runs on until a component
// ends it.
inline int StartNoTitle(int) { return 0; }

// The program's entry in the current directory, on the build's archive, with
// a test's node in the update list at priority 1 (after the supervisor's
// update, which reads the input word). Timer pacing: the start shows the logo
// for four frames instead of measuring the display. withTitle false takes
// the title scene as started; lives, when not negative, is the starting-lives
// setting; windowed, when not negative, the window-or-full-screen setting.
// The process ends with the program.
[[noreturn]] inline void RunProgramWatched(FrameChainNode* watch, bool withTitle, int lives = -1, int windowed = -1) {
  ConfigInf config{};
  ApplyConfigDefaults(&config);
  config.options |= CONFIG_OPTION_NO_VSYNC;
  // A depth as a device would have chosen it: the default's "not yet set"
  // would make the start refuse the whole file and take the defaults.
  config.colorDepth = 0;
  if (lives >= 0) config.lives = static_cast<uint8_t>(lives);
  if (windowed >= 0) config.windowed = static_cast<uint8_t>(windowed);
  if (SaveConfigFile(CONFIG_FILE_NAME, config) != 0) _exit(3);
  static SupervisorServices services = *DefaultSupervisorServices();
  services.openArchive = &OpenBuildArchive;
  if (!withTitle) services.createTitle = &StartNoTitle;
  g_Supervisor.m_pServices = &services;
  g_FrameChain.AddToUpdateChain(watch, 1);
  _exit(WinMain() == 0 ? 0 : 4);
}
