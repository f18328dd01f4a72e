#include "base_frm.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>

#include "edits.h"
#include "mem_table.h"

int WidgetTag(const QObject* o) {
  const QVariant v = o->property("tag");
  return v.isValid() ? v.toInt() : 0;
}

void SetWidgetTag(QObject* o, int tag) { o->setProperty("tag", tag); }

// Sees every key pressed in the window's controls before they do.
class TKeyPreview : public QObject {
 public:
  explicit TKeyPreview(TBaseFrm* frm) : QObject(frm), frm_(frm) { qApp->installEventFilter(this); }
  ~TKeyPreview() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w->window() != frm_) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (frm_->FormKeyDown(k)) return true;
    // Enter on a focused button presses it; on a check box it moves on.
    const bool enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                       (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier);
    if (!enter || !w->hasFocus()) return false;
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      if (b->isEnabled()) b->click();
      return true;
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      frm_->FocusNextInput();
      return true;
    }
    return false;
  }

 private:
  TBaseFrm* frm_;
};

TBaseFrm::TBaseFrm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("窗口基类"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  preview_ = new TKeyPreview(this);
}

TBaseFrm::~TBaseFrm() {
  delete preview_;
  preview_ = nullptr;
}

void TBaseFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (centred_) return;
  centred_ = true;
  // The centre of the owner's window on the screen, taken from where its
  // contents really are (a window inside another window, as the counter in
  // the normal mode, reports no offset of its owner); the whole frame of this
  // window, not only its inside, goes around that centre.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QPoint centre;
  if (owner && owner->isVisible()) centre = owner->mapToGlobal(owner->rect().center());
  else if (screen()) centre = screen()->availableGeometry().center();
  else return;
  const QRect frame = frameGeometry();
  move(centre - (frame.isValid() ? frame.center() - frame.topLeft() : rect().center()));
}

bool TBaseFrm::FormKeyDown(QKeyEvent* e) {
  if (e->key() != Qt::Key_Escape || e->modifiers() != Qt::NoModifier) return false;
  // Esc inside a grid cell editor cancels the edit only.
  for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
    QWidget* up = w->parentWidget();
    auto* view = up ? qobject_cast<QAbstractItemView*>(up->parentWidget()) : nullptr;
    if (view && up == view->viewport()) return false;  // w is a cell editor
  }
  reject();
  return true;
}

void TBaseFrm::OnMyKeyPress(QWidget* edit) { edit->installEventFilter(this); }

namespace {
bool IsReadOnlyBox(const QWidget* w) {
  if (auto* le = qobject_cast<const QLineEdit*>(w)) return le->isReadOnly();
  if (auto* sb = qobject_cast<const QAbstractSpinBox*>(w)) return sb->isReadOnly();
  if (auto* pe = qobject_cast<const QPlainTextEdit*>(w)) return pe->isReadOnly();
  if (auto* te = qobject_cast<const QTextEdit*>(w)) return te->isReadOnly();
  return false;
}
}  // namespace

void TBaseFrm::FocusNextInput() {
  QWidget* start = focusWidget();
  // Bounded: a window whose every box is read-only must not spin.
  for (int i = 0; i < 256; ++i) {
    focusNextChild();
    QWidget* w = focusWidget();
    if (!w || w == start || !IsReadOnlyBox(w)) return;
  }
}

bool TBaseFrm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier)) {
      if (qobject_cast<QWidget*>(o)) {
        FocusNextInput();
        return true;
      }
    }
  }
  return QDialog::eventFilter(o, e);
}

void TBaseFrm::InitForm(QObject* root) {
  if (!root) return;
  const QObjectList children = root->children();
  for (QObject* o : children) {
    if (WidgetTag(o) == -1) continue;
    if (auto* n = qobject_cast<TNumEditBase*>(o)) {
      n->SetZero();
    } else if (auto* b = qobject_cast<TButtonEdit*>(o)) {
      b->ClearAll();
    } else if (auto* le = qobject_cast<QLineEdit*>(o)) {
      le->clear();
    } else if (auto* sb = qobject_cast<QSpinBox*>(o)) {
      sb->setValue(0);
    } else if (auto* db = qobject_cast<QDoubleSpinBox*>(o)) {
      db->setValue(0);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(o)) {
      pe->clear();
    } else if (auto* te = qobject_cast<QTextEdit*>(o)) {
      te->clear();
    } else if (auto* t = qobject_cast<TMemTable*>(o)) {
      t->EmptyTable();
    } else if (auto* view = qobject_cast<QAbstractItemView*>(o)) {
      if (auto* m = qobject_cast<QStandardItemModel*>(view->model())) m->removeRows(0, m->rowCount());
    } else if (!qobject_cast<QAbstractSpinBox*>(o) && !qobject_cast<QComboBox*>(o)) {
      // A container (panel, group box, page, grid): look inside it.
      InitForm(o);
    }
  }
}
