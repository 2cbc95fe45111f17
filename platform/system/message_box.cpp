#include "platform/system/message_box.h"

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The signals that end the program. While the box shows, each closes the
// box and lets the program end as the box's button does: without this the
// box's process (the toolkit shows it in a child of its own) would take them
// as a request to quit that nothing reads, and a stop by a launcher or by
// timeout would leave both processes waiting for a click.
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The process group the box runs in (the box process and the toolkit's
// child), 0 while there is none; and whether an ending signal came.
volatile sig_atomic_t g_nBoxGroup = 0;
volatile sig_atomic_t g_bBoxEnded = 0;

// In the program and in the box's processes alike: the box's whole group
// goes at once. Only async-signal-safe calls.
void EndBox(int) {
  g_bBoxEnded = 1;
  const pid_t group = g_nBoxGroup;
  if (group > 0) kill(-group, SIGKILL);
}

bool ShowBoxHere(const char* caption, const std::string& shown) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, shown.c_str(), nullptr) == 0;
}

// Shows the box in a child process in a group of its own and waits for it
// to close, by its button or by an ending signal sent to the program (or
// to the box's processes, or the program's own end).
bool ShowBoxInChild(const char* caption, const std::string& shown) {
  sigset_t ending, previousMask;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  // Held back until the box's group exists, so that none is lost between.
  pthread_sigmask(SIG_BLOCK, &ending, &previousMask);
  struct sigaction action = {}, previous[kEndingSignalCount];
  action.sa_handler = &EndBox;
  action.sa_mask = ending;
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &action, &previous[i]);
  g_nBoxGroup = 0;
  g_bBoxEnded = 0;
  const pid_t program = getpid();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    g_nBoxGroup = getpid();
    // The box goes with the program, however the program ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != program) EndBox(SIGTERM);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    _exit(ShowBoxHere(caption, shown) ? 0 : 1);
  }
  bool closed = false;
  if (child > 0) {
    setpgid(child, child);  // either side may get there first
    g_nBoxGroup = child;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (g_bBoxEnded) EndBox(SIGTERM);
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    closed = g_bBoxEnded || (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  g_nBoxGroup = 0;
  for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
  if (child < 0) {
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return ShowBoxHere(caption, shown);
  }
  return closed;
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
  return ShowBoxInChild(caption, shown) ? 1 : 0;
}

}  // namespace platform
