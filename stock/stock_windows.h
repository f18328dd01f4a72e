#pragma once

// Makes the windows of goods and basic data known to the main window's pages
// and menus (by class name).
void RegisterStockWindows();
