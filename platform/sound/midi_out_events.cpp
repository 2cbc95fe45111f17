// The output's default long-message-done sink. Kept apart from midi_out.cpp
// because the event queue's Event and the sound layer's Event share a name.
#include "platform/system/events.h"
#include "platform/sound/midi_out.h"

namespace platform {

void PostMidiLongDone(MidiLongBuffer* pBuffer) {
  PostEvent(POSTED_MIDI_LONG_MSG_DONE, reinterpret_cast<uintptr_t>(pBuffer));
}

}  // namespace platform
