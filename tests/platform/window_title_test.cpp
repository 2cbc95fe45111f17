// The window's title on the X display (Xvfb): both name properties, the
// UTF-8 one (_NET_WM_NAME) and the old-style one (WM_NAME, read back through
// its own encoding as Xlib decodes it for a window manager), hold the title.
#include <gtest/gtest.h>

#include <string>

#include "platform/system/window.h"
#include "tests/test_util.h"

// After the test framework: Xlib's macros (None, Bool, Status) would clash.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct XWindowOf {
  Display* display = nullptr;
  ::Window window = 0;
  explicit XWindowOf(platform::Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(w->NativeHandle()), &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
      display = info.info.x11.display;
      window = info.info.x11.window;
    }
  }

  // WM_NAME decoded to UTF-8, with its type's name.
  std::string OldStyleName(std::string* type) const {
    XTextProperty p;
    if (XGetWMName(display, window, &p) == 0) return "(none)";
    char* atom = XGetAtomName(display, p.encoding);
    *type = atom != nullptr ? atom : "";
    if (atom != nullptr) XFree(atom);
    char** list = nullptr;
    int count = 0;
    std::string text = "(undecodable)";
    if (Xutf8TextPropertyToTextList(display, &p, &list, &count) >= Success && count == 1) text = list[0];
    if (list != nullptr) XFreeStringList(list);
    XFree(p.value);
    return text;
  }

  std::string Utf8Name() const {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) !=
            Success ||
        data == nullptr)
      return "(none)";
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
  }
};

class SystemWindowTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    ASSERT_EQ(testutil::InitVideoPatiently(), 0);
  }
  void TearDown() override { platform::ShutdownVideo(); }
};

TEST_F(SystemWindowTitle, BothNamePropertiesHoldTheTitle) {
  struct Case {
    const char* utf8;
    const char* oldStyleType;
  } cases[] = {
      {"VessarMirelle　～ Ambervale. ver 0.11", "COMPOUND_TEXT"},  // beyond Latin-1
      {"plain title 1.0", "STRING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    platform::Window* w = platform::Window::Create(testutil::Cp932(c.utf8).c_str(), 640, 480, false);
    ASSERT_NE(w, nullptr);
    XWindowOf x(w);
    ASSERT_NE(x.display, nullptr) << "not an X window";
    std::string type;
    EXPECT_EQ(x.OldStyleName(&type), c.utf8);
    EXPECT_EQ(type, c.oldStyleType);
    EXPECT_EQ(x.Utf8Name(), c.utf8);
    platform::Window::Destroy(w);
  }
}

}  // namespace
