#pragma once
#include <QString>
#include <functional>

class QWidget;

// Windows of the subsystems are opened by class name, so that the main window
// (below them) can reach them: each subsystem registers its windows at start.
using WindowOpener = std::function<void(QWidget* parent, int mode)>;

void RegisterWindow(const QString& cls, WindowOpener opener);
bool IsWindowRegistered(const QString& cls);

// Opens a window by class name after checking the right once more (a right
// above 99 that the operator lacks: nothing happens). A window that is not
// built yet shows "此功能尚未开放". Returns whether a window was opened.
bool OpenWindow(const QString& cls, QWidget* parent, int mode = 0, int right = 0);
