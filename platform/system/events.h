// The main thread's event queue. The window system's events (close,
// activation) and events posted by other threads (the MIDI player's "long
// message done") come out of one non-blocking poll that the message loop
// drains. Posting is safe from any thread; everything else is main thread only.
//
// With QZ09_IGNORE_FOCUS set (automated runs, where windows on one display
// take the focus from each other) no activation events are reported and the
// program stays active.
#pragma once
#include <cstdint>

namespace platform {

enum class EventType : uint32_t {
  None = 0,
  Close,        // the user closed the window, or the process was asked to end
  Activate,     // the program became the active application
  Deactivate,   // ... and stopped being it
  Posted,       // PostEvent from any thread: code and data as posted
};

// Codes of posted events.
enum : uint32_t {
  POSTED_MIDI_LONG_MSG_DONE = 1,  // data: the finished long-message header
};

struct AppEvent {
  EventType type;
  uint32_t code;
  uintptr_t data;
};

// Starts the event system; called once by the program entry (and by tests
// that post events). Returns 0, or -1 when the system cannot run.
int InitEvents();
void ShutdownEvents();

// Takes one waiting event; false when none is waiting. Never blocks.
bool PollEvent(AppEvent* out);

// Blocks until an event arrives or timeoutMs passes; false on time-out.
bool WaitEvent(AppEvent* out, int timeoutMs);

// Queues an event for the main thread's poll. Any thread. 0, or -1 when the
// queue is full or the event system is not running.
int PostEvent(uint32_t code, uintptr_t data);

}  // namespace platform
