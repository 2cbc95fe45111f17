#include "platform/system/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/text_codec.h"

namespace platform {

namespace {

// What one text line and the rest of the box (margins, the button, a
// window frame and title) take on the screen: a little more than the
// system's box takes with its usual 12-point font, so the box fits with room
// to spare.
constexpr int kBoxLineHeight = 20;
constexpr int kBoxFrameHeight = 120;
// The screen assumed when its size cannot be read: the game's own.
constexpr int kFallbackScreenHeight = 480;

const char kWholeLogNote[] = "…… 前の行は省略しました。ログの全文は log.txt にあります";

// The height of the screen the box appears on, less what panels take.
int BoxScreenHeight() {
  bool started = false;
  if ((SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return kFallbackScreenHeight;
    started = true;
  }
  SDL_Rect bounds;
  int height = SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.h > 0 ? bounds.h : kFallbackScreenHeight;
  if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return height;
}

}  // namespace

bool CanShowMessageBox() {
  const char* off = std::getenv("QZ09_NO_MESSAGE_BOX");
  if (off != nullptr && off[0] != '\0') return false;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && ci[0] != '\0') return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != '\0') || (wl != nullptr && wl[0] != '\0');
}

int ErrorBoxLineCapacity(int screenHeight) {
  int lines = (screenHeight - kBoxFrameHeight) / kBoxLineHeight;
  return lines < 2 ? 2 : lines;  // the note and at least the last line
}

std::string ErrorBoxText(const char* utf8, int screenHeight) {
  // Lines end in "\r\n" in the log; the box breaks lines at "\n" only.
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = utf8; *p != '\0'; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  bool open = !line.empty();  // a last line without its end
  if (open) lines.push_back(line);
  const size_t capacity = static_cast<size_t>(ErrorBoxLineCapacity(screenHeight));
  size_t first = 0;
  std::string text;
  if (lines.size() > capacity) {
    first = lines.size() - (capacity - 1);
    text = kWholeLogNote;
    text += '\n';
  }
  for (size_t i = first; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || !open) text += '\n';
  }
  return text;
}

int ShowErrorBox(const char* captionCp932, const char* textCp932) {
  static char text[8192 * 2];
  char caption[256];
  Cp932ToUtf8(textCp932, text, sizeof text);
  Cp932ToUtf8(captionCp932, caption, sizeof caption);
  std::fprintf(stderr, "%s\n%s", caption, text);
  if (!CanShowMessageBox()) return 0;
  std::string shown = ErrorBoxText(text, BoxScreenHeight());
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, shown.c_str(), nullptr) == 0 ? 1 : 0;
}

}  // namespace platform
