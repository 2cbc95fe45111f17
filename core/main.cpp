// The process entry: hands over to the program's own entry.
#include "core/main_window.h"

int main() { return WinMain(); }
