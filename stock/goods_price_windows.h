#pragma once

// Makes the repricing and label windows known to the main window (by class name).
void RegisterGoodsPriceWindows();
