#pragma once
// Registers the front desk's windows (clients, levels, pickers, held bills)
// with the window registry, so that the main window can open them by name,
// and hands the pickers and the client editor to the counter (PosSeams).
void RegisterPosWindows();
