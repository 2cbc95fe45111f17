// The error box shown at exit when the log holds a fatal line.
//
// It never blocks an automated run: the box is shown only when a display is
// present (DISPLAY or WAYLAND_DISPLAY) and neither QZ09_NO_MESSAGE_BOX nor CI
// is set in the environment. The text always goes to standard error as well.
//
// The box fits on the screen: a text with more lines than fit shows its last
// lines (where the fatal lines are) after one line saying that the whole log
// is in log.txt.
#pragma once
#include <string>

namespace platform {

// Caption and text are CP932. Returns 1 when a box was shown, 0 when not.
// The box runs in a child process and the call waits until it closes: by its
// button, or by SIGTERM, SIGINT or SIGHUP sent to the program (or to the
// box), after which the call returns as after the button. A program killed
// outright takes its box with it.
int ShowErrorBox(const char* captionCp932, const char* textCp932);

// Whether ShowErrorBox would show a box in this environment.
bool CanShowMessageBox();

// The text lines a box can hold on a screen screenHeight pixels high.
int ErrorBoxLineCapacity(int screenHeight);

// The text the box shows for a UTF-8 text on a screen screenHeight pixels
// high: the text whole (its line ends as "\n") when its lines fit, else the
// note line followed by as many of its last lines as fit with it.
std::string ErrorBoxText(const char* utf8, int screenHeight);

}  // namespace platform
