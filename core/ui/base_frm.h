#pragma once
#include <QDialog>

#include "modal.h"

class QKeyEvent;

// Tag of a widget, action or table: the right that gates it (above 99), or
// -1 to keep it out of InitForm. Kept as the dynamic property "tag".
int WidgetTag(const QObject* o);
void SetWidgetTag(QObject* o, int tag);

// The base of almost every business window: centred over its owner, sees keys
// before the focused control (Esc closes), Enter in an attached input moves to
// the next one that is not read-only (OnMyKeyPress), Enter on a focused push
// or tool button presses it, Enter on a check box moves on, InitForm clears
// inputs.
class TBaseFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TBaseFrm(QWidget* parent = nullptr);
  ~TBaseFrm() override;

  // Mode of the window: 0 add / 1 edit; documents 1 normal, -1 return; list
  // windows 0 client side, 1 supplier side.
  int FTag = 0;
  // The window to refresh or read from.
  QWidget* FParentFrm = nullptr;

  // Clears every input below `root` (recursively through containers),
  // skipping objects tagged -1 and everything below them: number and money
  // boxes become 0, edits, labelled edits and memos are emptied, button edits
  // are emptied and lose their hint, memory tables are emptied (their fields
  // stay). Drop-downs and check boxes keep their state.
  static void InitForm(QObject* root);

  // Attach to edits so that Enter moves the focus to the next input.
  void OnMyKeyPress(QWidget* edit);
  // Moves the focus on to the next control that takes input, passing over
  // read-only boxes (what Enter does in an attached edit).
  void FocusNextInput();

  // Creates a window of type F with the arguments, shows it modally (through
  // ui::ExecModal), frees it and returns its result.
  template <class F, class... A>
  static int ShowFrm(A&&... args) {
    return Exec<F>(std::forward<A>(args)...);
  }

 protected:
  // Keys reach the window before its controls. The default closes on Esc
  // (except while a grid cell is being edited, where Esc cancels the edit).
  // Return true when the key was used.
  virtual bool FormKeyDown(QKeyEvent* e);

  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  friend class TKeyPreview;
  bool centred_ = false;
  QObject* preview_ = nullptr;
};
