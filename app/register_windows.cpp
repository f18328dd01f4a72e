// The windows of the subsystems, opened by name from the main window.
#include "window_registry.h"

void RegisterAllWindows() {}
