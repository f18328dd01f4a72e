// The windows of the subsystems, opened by name from the main window.
#include "register_pos.h"
#include "window_registry.h"

void RegisterAllWindows() { RegisterPosWindows(); }
