// The program's one window. Created with OpenGL support, so the drawing
// device makes its context on it; the device presents the 640x480 picture
// into it (scaled to the screen with its aspect kept in full screen).
#pragma once
#include <cstdint>

namespace platform {

// Starts and ends the video system: once per program run, around every
// window made at the starts and restarts. InitVideo returns 0, or -1 when no
// display is available (SDL's invisible drivers count as none unless
// SDL_VIDEODRIVER names one), with the reason on standard error. A local X
// display whose server is running but turns the connection away is asked
// again for up to 10 seconds.
int InitVideo();
void ShutdownVideo();

// The screen saver: SuspendScreenSaver records whether it was enabled and
// switches it off; RestoreScreenSaver puts back what was recorded.
void SuspendScreenSaver();
void RestoreScreenSaver();

class Window {
 public:
  // A window with a client area of width x height; in full screen it covers
  // the desktop and stays hidden until Show. The title is CP932 text.
  // Null on failure.
  static Window* Create(const char* titleCp932, int width, int height, bool fullScreen);
  // Hides, shrinks and destroys the window; null is fine.
  static void Destroy(Window* window);

  void Show();
  void Hide();
  // Raise and give input focus.
  void Activate();
  // The mouse cursor over the program's windows.
  static void SetCursorVisible(bool visible);
  // Text input (IME) on or off for the program.
  static void SetTextInputEnabled(bool enabled);

  bool IsFullScreen() const { return m_bFullScreen; }
  // Size of the drawable area in pixels (the desktop in full screen).
  void GetDrawableSize(int* width, int* height) const;
  int ClientWidth() const { return m_nWidth; }
  int ClientHeight() const { return m_nHeight; }

  // Platform layer only: the underlying SDL_Window*.
  void* NativeHandle() const { return m_pNative; }
  uint32_t NativeId() const { return m_dwNativeId; }

 private:
  void* m_pNative = nullptr;
  uint32_t m_dwNativeId = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  bool m_bFullScreen = false;
};

}  // namespace platform
