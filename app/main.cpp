// The process entry: hands over to the program's own entry.
#include "app/main_window.h"

int main() { return WinMain(); }
