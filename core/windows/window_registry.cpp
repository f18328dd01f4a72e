/*
 * Maps window class names to opener functions in one process-wide table, built on first use.
 * Registering a name again replaces its opener. OpenWindow checks the operator's right before it
 * looks the name up.
 */
#include "window_registry.h"

#include <QHash>

#include "msg.h"
#include "oper.h"

namespace {
QHash<QString, WindowOpener>& Registry() {
  static QHash<QString, WindowOpener> r;
  return r;
}
}  // namespace

void RegisterWindow(const QString& cls, WindowOpener opener) { Registry().insert(cls, std::move(opener)); }

bool IsWindowRegistered(const QString& cls) { return Registry().contains(cls); }

bool OpenWindow(const QString& cls, QWidget* parent, int mode, int right) {
  if (right > 99 && !HasRight(right)) return false;
  auto it = Registry().constFind(cls);
  if (it == Registry().constEnd()) {
    msg::Info(QString::fromUtf8("此功能尚未开放"), QString::fromUtf8(msg::kTitle), parent);
    return false;
  }
  it.value()(parent, mode);
  return true;
}
