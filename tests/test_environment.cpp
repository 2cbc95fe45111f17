// Linked into every test program: the environment every test runs in,
// whether started by CTest or by hand. No test may wait on the program's
// error box or stand still for lost focus, and sound goes to SDL's dummy driver unless the caller chose one.
#include <cstdlib>

namespace {
const int kEnvironmentSet = [] {
  setenv("QZ09_NO_MESSAGE_BOX", "1", 1);
  // Windows of tests running side by side take the focus from each other.
  setenv("QZ09_IGNORE_FOCUS", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return 0;
}();
}  // namespace
