#pragma once
#include <functional>

class QDialog;

namespace ui {

// Every modal window of the program is shown through ExecModal. Tests install
// a hook that acts on the dialog in place of the user (fills it in, presses
// its buttons, renders it) and returns its result; an empty hook restores
// QDialog::exec. The hook is called for each modal window in turn.
using ModalHook = std::function<int(QDialog*)>;
void SetModalHook(ModalHook hook);
bool HasModalHook();
int ExecModal(QDialog* dialog);

}  // namespace ui

#include <utility>

// Creates a window of type F with the arguments, shows it modally through
// ExecModal and frees it; returns its result.
template <class F, class... A>
int Exec(A&&... args) {
  F f(std::forward<A>(args)...);
  return ui::ExecModal(&f);
}
