// Linked into every test program: the environment every test runs in,
// whether started by CTest or by hand. No test may wait on the program's
// error box, and sound goes to SDL's dummy driver unless the caller chose one.
#include <cstdlib>

namespace {
const int kEnvironmentSet = [] {
  setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return 0;
}();
}  // namespace
