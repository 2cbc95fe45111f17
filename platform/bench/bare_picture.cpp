/*
 * Shows a bitmap with as little work as possible so it can be measured. The bitmap is loaded once
 * into an OpenGL 2.1 texture. Each frame the window is cleared, the picture is drawn as one
 * full-window quad and the buffer is swapped. Frames are paced by absolute sleeps on the monotonic
 * clock rather than by vsync. NowNs and SleepUntilNs supply the nanosecond timeline, and Fail
 * prints SDL's last error and returns 1 as the exit value.
 */
#include "platform/bench/bare_picture.h"

#include <GL/gl.h>
#include <SDL.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace platform {
namespace bench {
namespace {

const int kWidth = 640;
const int kHeight = 480;
// 16,666,666 ns. Integer division drops the fraction, so 60 frames come to 999,999,960 ns, 40 ns
// short of a second.
const int64_t kFrameNs = 1000000000LL / 60;
// A wait longer than this starts the frame boundary afresh.
const int64_t kResyncNs = 250000000LL;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Sleeping to an absolute time means the time spent drawing does not lengthen the frame. The loop
// retries whenever the sleep returns nonzero, which it does when a signal interrupts it.
void SleepUntilNs(int64_t t) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(t / 1000000000LL);
  ts.tv_nsec = static_cast<long>(t % 1000000000LL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

// Each setup failure returns through here, so the caller gets 1 and standard error gets the step's
// name with SDL's message.
int Fail(const char* what) {
  std::fprintf(stderr, "bare picture: %s: %s\n", what, SDL_GetError());
  return 1;
}

}  // namespace

int RunBarePicture(const char* bmpPath, const char* title) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail("SDL_Init");
  SDL_Surface* loaded = SDL_LoadBMP(bmpPath);
  if (loaded == nullptr) return Fail("SDL_LoadBMP");
  // ABGR8888 puts each pixel's bytes in memory as R, G, B, A on a little-endian machine, which
  // matches the GL_RGBA, GL_UNSIGNED_BYTE upload below. The surface is checked after the
  // conversion, so a picture of any other size fails here.
  SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(loaded);
  if (picture == nullptr || picture->w != kWidth || picture->h != kHeight) return Fail("picture not 640x480");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (window == nullptr) return Fail("SDL_CreateWindow");
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return Fail("SDL_GL_CreateContext");
  // Interval 0 turns off vsync, so the sleep at the end of the loop alone sets the pace.
  SDL_GL_SetSwapInterval(0);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The surface pitch can be more than 640*4 bytes. Giving GL the row length in pixels makes it
  // skip that padding, and setting it back to 0 afterwards keeps it from affecting later uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture->pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  SDL_FreeSurface(picture);
  glEnable(GL_TEXTURE_2D);
  glViewport(0, 0, kWidth, kHeight);
  // Identity projection and model-view, so the quad's corners below are given directly in clip
  // space, from -1 to 1.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  int64_t mark = NowNs();
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
      }
    }
    glClear(GL_COLOR_BUFFER_BIT);
    // Row 0 of the picture is its top.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glEnd();
    SDL_GL_SwapWindow(window);
    // The boundary moves a fixed step from the previous boundary, not from now, so lateness does
    // not pile up. For example, a frame that ends 5 ms late still sleeps only until the next 16.67
    // ms mark.
    mark += kFrameNs;
    const int64_t now = NowNs();
    // After a stall longer than 250 ms, the mark jumps to now, so SleepUntilNs returns at once.
    // Without this, the missed frames would be drawn back to back to catch up.
    if (now - mark > kResyncNs) mark = now;
    SleepUntilNs(mark);
  }
}

}  // namespace bench
}  // namespace platform
