#include "platform/system/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system/text_codec.h"

namespace platform {
namespace {
int g_nVideoRefs = 0;

// The old-style name property (WM_NAME) of the window on an X display, for
// window managers and tools that do not read the UTF-8 one (_NET_WM_NAME):
// SDL stores the UTF-8 bytes in it typed as Latin-1 text. Set again as
// Latin-1 where the title is, else as compound text, which carries it whole.
void SetOldStyleName(SDL_Window* window, const char* utf8) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  XTextProperty name;
  char* list[1] = {const_cast<char*>(utf8)};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) < Success) return;
  XSetWMName(display, info.info.x11.window, &name);
  XFree(name.value);
  XFlush(display);
}
bool g_bScreenSaverWasEnabled = true;
bool g_bScreenSaverSuspended = false;

// How long a busy display is asked again, and how often.
constexpr uint64_t kBusyDisplayPatienceMs = 10000;
constexpr uint32_t kBusyDisplayRetryMs = 100;

// The socket of the local X display that DISPLAY names (":N", ":N.S",
// "unix:N"), or empty for a remote, unnamed or unparsable one.
std::string LocalDisplaySocket() {
  const char* name = SDL_getenv("DISPLAY");
  if (name == nullptr) return std::string();
  if (SDL_strncmp(name, "unix:", 5) == 0) name += 4;
  if (name[0] != ':' || name[1] < '0' || name[1] > '9') return std::string();
  std::string number;
  for (const char* c = name + 1; *c >= '0' && *c <= '9' && number.size() < 9; ++c) number += *c;
  return "/tmp/.X11-unix/X" + number;
}

// A local X server is there: its socket exists, in the file system or in
// the abstract namespace (where the kernel lists it as "@" and the path).
// It may still turn a client away while it is busy (a loaded machine, a
// server that has just started).
bool DisplayServerPresent(const std::string& socketPath) {
  if (socketPath.empty()) return false;
  struct stat st;
  if (stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  std::FILE* sockets = std::fopen("/proc/net/unix", "r");
  if (sockets == nullptr) return false;
  const std::string abstractName = " @" + socketPath;
  bool found = false;
  char line[512];
  while (!found && std::fgets(line, sizeof line, sockets) != nullptr) {
    const size_t length = std::strcspn(line, "\r\n");
    found = length >= abstractName.size() &&
            std::memcmp(line + length - abstractName.size(), abstractName.data(), abstractName.size()) == 0;
  }
  std::fclose(sockets);
  return found;
}

// One attempt: 0 with a driver that shows the game, else -1 with the video
// subsystem down again.
int TryStartVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  // Without a display SDL falls back to drivers that show nothing; a game
  // started there would run unseen and could never be closed. They are used
  // only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((asked == nullptr || asked[0] == '\0') && driver != nullptr &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 ||
       SDL_strcmp(driver, "evdev") == 0)) {
    SDL_SetError("no display to show the window on");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return -1;
  }
  return 0;
}

}  // namespace

int InitVideo() {
  if (g_nVideoRefs > 0) {
    ++g_nVideoRefs;
    return 0;
  }
  // The program decides about the screen saver itself (SuspendScreenSaver).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A display whose server is there but did not take the connection is
  // asked again for a while; without a server the start ends at once. A
  // server that closes a connection it has just accepted makes the first
  // write to it fail: that must come back as an error to try again after,
  // not as the broken-pipe signal, which would end the program on the spot.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a write past the file-size limit (ulimit -f) must fail with
  // EFBIG and take the write's error path, which keeps the old file and
  // logs why, rather than end the program in the middle of the write.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string socketPath = LocalDisplaySocket();
  const uint64_t deadline = SDL_GetTicks64() + kBusyDisplayPatienceMs;
  while (TryStartVideo() != 0) {
    if (!DisplayServerPresent(socketPath) || SDL_GetTicks64() >= deadline) {
      std::fprintf(stderr, "qz09: the display could not be opened: %s\n", SDL_GetError());
      return -1;
    }
    SDL_Delay(kBusyDisplayRetryMs);
  }
  ++g_nVideoRefs;
  return 0;
}

void ShutdownVideo() {
  if (g_nVideoRefs <= 0) return;
  if (--g_nVideoRefs == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SuspendScreenSaver() {
  if (g_nVideoRefs <= 0 || g_bScreenSaverSuspended) return;
  g_bScreenSaverWasEnabled = SDL_IsScreenSaverEnabled() == SDL_TRUE;
  SDL_DisableScreenSaver();
  g_bScreenSaverSuspended = true;
}

void RestoreScreenSaver() {
  if (!g_bScreenSaverSuspended) return;
  if (g_nVideoRefs > 0 && g_bScreenSaverWasEnabled) SDL_EnableScreenSaver();
  g_bScreenSaverSuspended = false;
}

Window* Window::Create(const char* titleCp932, int width, int height, bool fullScreen) {
  if (g_nVideoRefs <= 0) return nullptr;
  char title[512];
  Cp932ToUtf8(titleCp932, title, sizeof title);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  uint32_t flags = SDL_WINDOW_OPENGL;
  int x = SDL_WINDOWPOS_UNDEFINED;
  int y = SDL_WINDOWPOS_UNDEFINED;
  int outerWidth = width;
  int outerHeight = height;
  if (fullScreen) {
    // The desktop's own mode: the device scales the picture to it. The
    // window is made at the desktop's size from the start, because without a
    // window manager nobody applies the full-screen state and the window
    // would keep the picture's size while the drawable claims the desktop's.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN;
    x = 0;
    y = 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
      outerWidth = desktop.w;
      outerHeight = desktop.h;
    }
  } else {
    flags |= SDL_WINDOW_SHOWN;
  }
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, outerWidth, outerHeight, flags);
  if (sdl == nullptr) return nullptr;
  SetOldStyleName(sdl, title);
  Window* w = new Window();
  w->m_pNative = sdl;
  w->m_dwNativeId = SDL_GetWindowID(sdl);
  w->m_nWidth = width;
  w->m_nHeight = height;
  w->m_bFullScreen = fullScreen;
  return w;
}

void Window::Destroy(Window* window) {
  if (window == nullptr) return;
  SDL_Window* sdl = static_cast<SDL_Window*>(window->m_pNative);
  if (sdl != nullptr) {
    SDL_HideWindow(sdl);
    SDL_DestroyWindow(sdl);
  }
  delete window;
}

void Window::Show() { SDL_ShowWindow(static_cast<SDL_Window*>(m_pNative)); }

void Window::Hide() { SDL_HideWindow(static_cast<SDL_Window*>(m_pNative)); }

void Window::Activate() { SDL_RaiseWindow(static_cast<SDL_Window*>(m_pNative)); }

void Window::SetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void Window::SetTextInputEnabled(bool enabled) {
  if (enabled) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void Window::GetDrawableSize(int* width, int* height) const {
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pNative), width, height);
}

}  // namespace platform
