#pragma once

// Makes the repricing window known to the main window (by class name).
void RegisterGoodsPriceWindows();
