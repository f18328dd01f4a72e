/*
 * Builds the buttons of list-window tool bars and editor button rows, and turns an unmodified
 * function key into a click on its bound button. Each builder turns off auto-default, adds the
 * widget to the layout it is given and, when the right is nonzero, tags it with SetWidgetTag.
 */
#include "tool_bar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include "base_frm.h"

namespace ui {

QPushButton* AddBarButton(QBoxLayout* bar, QWidget* parent, const QString& caption, int right, Qt::FocusPolicy focus) {
  auto* b = new QPushButton(caption, parent);
  b->setAutoDefault(false);
  b->setFocusPolicy(focus);
  if (right) SetWidgetTag(b, right);
  bar->addWidget(b);
  return b;
}

QToolButton* AddBarTool(QBoxLayout* bar, const QString& caption, int right, int minWidth) {
  auto* b = new QToolButton;
  b->setText(caption);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumWidth(minWidth);
  if (right) SetWidgetTag(b, right);
  bar->addWidget(b);
  return b;
}

// A pair whose button is null is skipped, so a later pair with the same key can still take it. A
// disabled button still uses up the key, so the key does not pass on to the window.
bool ClickBoundButton(const QKeyEvent* e, std::initializer_list<std::pair<int, QAbstractButton*>> keys) {
  if (e->modifiers() != Qt::NoModifier) return false;
  for (const auto& [key, b] : keys)
    if (key == e->key() && b) {
      if (b->isEnabled()) b->click();
      return true;
    }
  return false;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) {
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  return row;
}

}  // namespace ui
