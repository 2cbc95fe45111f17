/*
 * Defines the window and frame-counter globals; the counter update does nothing.
 */
#include "core/main_window.h"

CMainWindow g_MainWindow;
FpsCounterState g_FpsCounter;

void UpdateFpsCounter(int /*draw*/) {}
