// Stand-ins for running the program's entry inside a test program: the test
// program lives apart from the data archive, and no title scene exists yet
// to keep the program running after its start-up.
#pragma once
#include <cstdint>

#include "core/archive.h"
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
