// The front desk's windows, registered by class name for the main window.
#include "register_pos.h"

#include "window_registry.h"

void RegisterPosWindows() {}
