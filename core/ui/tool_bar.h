#pragma once
#include <QString>
#include <Qt>
#include <initializer_list>
#include <utility>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QToolButton;
class QWidget;

namespace ui {

// A push button of a list window's tool bar, added to `bar`: never the
// default button, kept out of the focus chain unless told otherwise, and
// tagged with the right that gates it (0: open to everyone).
QPushButton* AddBarButton(QBoxLayout* bar, QWidget* parent, const QString& caption, int right,
                          Qt::FocusPolicy focus = Qt::NoFocus);

// A text-only tool button of at least `minWidth` pixels, added to `bar` and
// tagged with the right that gates it (0: open to everyone).
QToolButton* AddBarTool(QBoxLayout* bar, const QString& caption, int right, int minWidth);

// The function keys of a list window: when the key is pressed without
// modifiers and bound to a button, the button is clicked (if enabled) and the
// key counts as used. Returns whether the key was used.
bool ClickBoundButton(const QKeyEvent* e, std::initializer_list<std::pair<int, QAbstractButton*>> keys);

// The row of buttons under an editor (e.g. save / cancel), right-aligned;
// none of them becomes the default button.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

}  // namespace ui
