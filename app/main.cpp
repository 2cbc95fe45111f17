// The process entry: the fixed pools onto large pages, then the program's
// own entry.
#include "app/main_window.h"
#include "platform/system/large_pages.h"

int main() {
  platform::BackStaticDataWithLargePages();
  return WinMain();
}
