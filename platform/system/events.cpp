#include "platform/system/events.h"

#include <SDL.h>

#include <atomic>

namespace platform {
namespace {
std::atomic<uint32_t> g_dwPostedType{0};  // SDL event type of posted events; 0 = not running
int g_nEventsRefs = 0;

// Automated runs put several windows on one display with no window manager:
// the input focus moves to whichever opened last, and a program that lost it
// would stand still for good. QZ09_IGNORE_FOCUS keeps such a program active.
bool IgnoreActivation() {
  static const bool ignore = [] {
    const char* v = SDL_getenv("QZ09_IGNORE_FOCUS");
    return v != nullptr && v[0] != '\0';
  }();
  return ignore;
}

// Translates one SDL event; false for events the program does not handle.
bool Translate(const SDL_Event& e, AppEvent* out) {
  out->code = 0;
  out->data = 0;
  uint32_t posted = g_dwPostedType.load(std::memory_order_relaxed);
  if (posted != 0 && e.type == posted) {
    out->type = EventType::Posted;
    out->code = static_cast<uint32_t>(e.user.code);
    out->data = reinterpret_cast<uintptr_t>(e.user.data1);
    return true;
  }
  switch (e.type) {
    case SDL_QUIT:
      out->type = EventType::Close;
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out->type = EventType::Close;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          if (IgnoreActivation()) return false;
          out->type = EventType::Activate;
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          if (IgnoreActivation()) return false;
          out->type = EventType::Deactivate;
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}
}  // namespace

int InitEvents() {
  if (g_nEventsRefs++ > 0) return 0;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    --g_nEventsRefs;
    return -1;
  }
  if (g_dwPostedType.load() == 0) {
    uint32_t type = SDL_RegisterEvents(1);
    if (type == static_cast<uint32_t>(-1)) {
      SDL_QuitSubSystem(SDL_INIT_EVENTS);
      --g_nEventsRefs;
      return -1;
    }
    g_dwPostedType.store(type);
  }
  return 0;
}

void ShutdownEvents() {
  if (g_nEventsRefs <= 0) return;
  if (--g_nEventsRefs == 0) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool PollEvent(AppEvent* out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (Translate(e, out)) return true;
  }
  out->type = EventType::None;
  return false;
}

bool WaitEvent(AppEvent* out, int timeoutMs) {
  SDL_Event e;
  // Events the program does not handle wake the wait too; they are skipped
  // without restarting the full time-out.
  while (SDL_WaitEventTimeout(&e, timeoutMs)) {
    if (Translate(e, out)) return true;
    timeoutMs = 0;
    if (SDL_PollEvent(nullptr) == 0) break;
  }
  out->type = EventType::None;
  return false;
}

int PostEvent(uint32_t code, uintptr_t data) {
  uint32_t type = g_dwPostedType.load();
  if (type == 0) return -1;
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.user.code = static_cast<int32_t>(code);
  e.user.data1 = reinterpret_cast<void*>(data);
  return SDL_PushEvent(&e) == 1 ? 0 : -1;
}

}  // namespace platform
