// The yardstick of the idle benchmark: the least a program can do to show
// a 640x480 picture at 60 frames a second with SDL2 and OpenGL. Built only
// into the benchmark, never into the program.
#pragma once

namespace platform {
namespace bench {

// Shows the 640x480 Windows bitmap at bmpPath in a window of the given title:
// every 1/60 s the picture as one textured quad, then the buffer swap
// (swap interval 0; the frames are paced by sleeping until the next frame
// boundary, as the program's timer pacing does). Runs until the window is
// closed or the process ends. 0 after a close, non-zero when something could
// not be set up (a line on standard error says what).
int RunBarePicture(const char* bmpPath, const char* title);

}  // namespace bench
}  // namespace platform
