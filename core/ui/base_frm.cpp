#include "base_frm.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTimer>

int WidgetTag(const QObject* o) {
  const QVariant v = o->property("tag");
  return v.isValid() ? v.toInt() : 0;
}

void SetWidgetTag(QObject* o, int tag) { o->setProperty("tag", tag); }

TBaseFrm::TBaseFrm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("窗口基类"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TBaseFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (centred_) return;
  centred_ = true;
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                                                  : (screen() ? screen()->availableGeometry() : QRect());
  if (area.isValid()) move(area.center() - rect().center());
}

void TBaseFrm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TBaseFrm::OnMyKeyPress(QWidget* edit) { edit->installEventFilter(this); }

bool TBaseFrm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
      if (qobject_cast<QWidget*>(o)) {
        focusNextChild();
        return true;
      }
    }
  }
  return QDialog::eventFilter(o, e);
}

void TBaseFrm::InitForm(QWidget* root) {
  if (!root) return;
  const QList<QWidget*> children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* w : children) {
    if (WidgetTag(w) == -1) continue;
    if (auto* sb = qobject_cast<QSpinBox*>(w)) sb->setValue(0);
    else if (auto* db = qobject_cast<QDoubleSpinBox*>(w)) db->setValue(0);
    else if (auto* le = qobject_cast<QLineEdit*>(w)) {
      if (w->property("numeric").toBool()) le->setText("0");
      else {
        le->clear();
        le->setToolTip(QString());
      }
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) pe->clear();
    else if (auto* te = qobject_cast<QTextEdit*>(w)) te->clear();
    else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      if (auto* m = qobject_cast<QStandardItemModel*>(view->model())) m->removeRows(0, m->rowCount());
    }
    InitForm(w);
  }
}
