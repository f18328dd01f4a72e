#pragma once
#include <QDialog>

class QKeyEvent;

// Tag of a widget or action: the right that gates it (above 99), or -1 to
// keep it out of InitForm. Kept as the dynamic property "tag".
int WidgetTag(const QObject* o);
void SetWidgetTag(QObject* o, int tag);

// The base of almost every business window: centred over its owner, sees keys
// first (Esc closes), Enter in an input moves to the next one (OnMyKeyPress),
// InitForm clears inputs.
class TBaseFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TBaseFrm(QWidget* parent = nullptr);

  // Mode of the window: 0 add / 1 edit; documents 1 normal, -1 return; list
  // windows 0 client side, 1 supplier side.
  int FTag = 0;
  // The window to refresh or read from.
  QWidget* FParentFrm = nullptr;

  // Clears every input below `root` (recursively), skipping widgets tagged -1:
  // number boxes become 0, edits and memos empty, tables emptied.
  static void InitForm(QWidget* root);

  // Attach to edits so that Enter moves the focus to the next input.
  void OnMyKeyPress(QWidget* edit);

  // Creates a window of type F with the arguments, shows it modally, frees it
  // and returns its result.
  template <class F, class... A>
  static int ShowFrm(A&&... args) {
    F f(std::forward<A>(args)...);
    return f.exec();
  }

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool centred_ = false;
};
