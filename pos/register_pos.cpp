// The front desk's windows, registered by class name for the main window.
#include "register_pos.h"

#include "client_mng_frm.h"
#include "level_frm.h"

void RegisterPosWindows() {
  RegisterClientWindows();
  RegisterLevelWindows();
}
