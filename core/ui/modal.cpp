#include "modal.h"

#include <QDialog>

namespace ui {

namespace {
ModalHook& Hook() {
  static ModalHook h;
  return h;
}
}  // namespace

void SetModalHook(ModalHook hook) { Hook() = std::move(hook); }
bool HasModalHook() { return static_cast<bool>(Hook()); }

int ExecModal(QDialog* dialog) {
  if (Hook()) {
    // A copy: the hook may replace itself while it runs.
    ModalHook h = Hook();
    return h(dialog);
  }
  return dialog->exec();
}

}  // namespace ui
