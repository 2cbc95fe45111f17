// Linked into every test program: the environment every test runs in,
// whether started by CTest or by hand. No test may wait on the program's
// error box or stand still for lost focus, and sound goes to SDL's dummy driver unless the caller chose one.
// Each test program runs in a fresh folder of its own: the files the game
// reads and writes in its folder (score.dat, the configuration, the log,
// replays and snapshots) are that program's alone, neither left by another
// run nor written by a test running beside it.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

char g_szFolder[] = "/tmp/qz09-test-XXXXXX";
pid_t g_Owner = 0;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// Only by the process that made it: a forked child that exits must not
// take the folder from under its parent.
void RemoveFolder() {
  if (getpid() != g_Owner) return;
  if (chdir("/") != 0) return;
  nftw(g_szFolder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const int kEnvironmentSet = [] {
  setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
  // Windows of tests running side by side take the focus from each other.
  setenv("QZ09_IGNORE_FOCUS", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (mkdtemp(g_szFolder) != nullptr && chdir(g_szFolder) == 0) {
    g_Owner = getpid();
    std::atexit(RemoveFolder);
  }
  return 0;
}();

}  // namespace
