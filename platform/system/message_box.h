// The error box shown at exit when the log holds a fatal line.
//
// It never blocks an automated run: the box is shown only when a display is
// present (DISPLAY or WAYLAND_DISPLAY) and neither QZ09_NO_MESSAGE_BOX nor CI
// is set in the environment. The text always goes to standard error as well.
#pragma once

namespace platform {

// Caption and text are CP932. Returns 1 when a box was shown, 0 when not.
int ShowErrorBox(const char* captionCp932, const char* textCp932);

// Whether ShowErrorBox would show a box in this environment.
bool CanShowMessageBox();

}  // namespace platform
