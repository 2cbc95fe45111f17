#include "platform/system/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/text_codec.h"

namespace platform {

bool CanShowMessageBox() {
  const char* off = std::getenv("QZ09_NO_MESSAGE_BOX");
  if (off != nullptr && off[0] != '\0') return false;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && ci[0] != '\0') return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != '\0') || (wl != nullptr && wl[0] != '\0');
}

int ShowErrorBox(const char* captionCp932, const char* textCp932) {
  static char text[8192 * 2];
  char caption[256];
  Cp932ToUtf8(textCp932, text, sizeof text);
  Cp932ToUtf8(captionCp932, caption, sizeof caption);
  std::fprintf(stderr, "%s\n%s", caption, text);
  if (!CanShowMessageBox()) return 0;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0 ? 1 : 0;
}

}  // namespace platform
