#pragma once
#include <QColor>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>

#include "money.h"

class QAction;
class QLabel;
class QLayout;

// The base of the number boxes: only a well-formed number can be typed or
// pasted (optional minus, digits 0-9, at most `decimals` decimals, within the
// range); letters, full-width digits and thousands separators are refused, so
// a box never holds text that would read as a wrong number. While focused the
// box takes its focus colour; on leaving it shows the number in full form
// ("12" -> "12.00"; an empty box shows 0).
class TNumEditBase : public QLineEdit {
  Q_OBJECT
 public:
  explicit TNumEditBase(QWidget* parent = nullptr, int decimals = 2);

  int Decimals() const { return decimals_; }
  void SetDecimals(int decimals);
  // Allowed range; a minimum of 0 or more refuses the minus sign.
  void SetRange(double min, double max);
  double Minimum() const { return min_; }
  double Maximum() const { return max_; }

  // Background while the box has the focus.
  void SetFocusColor(const QColor& c) { focusColor_ = c; }
  QColor FocusColor() const { return focusColor_; }

  // Sets the box to 0 (InitForm).
  virtual void SetZero() = 0;
  // What the box says (as a tool tip under it) when a key would have taken
  // it beyond its range; empty while nothing was refused for that.
  QString RangeRefusal() const { return rangeRefusal_; }
  // "超出范围：只能输入 0 至 999999 之间的数。"
  QString RangeText() const;

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // Rewrites the text in full form from the held value.
  virtual void Normalise() = 0;
  void InstallValidator();

 private:
  friend class TNumValidatorAccess;
  int decimals_;
  mutable bool overRange_ = false;
  QString rangeRefusal_;
  double min_ = -1e12;
  double max_ = 1e12;
  QColor focusColor_{255, 255, 200};
  QPalette normal_;
};

// A number box with a fixed count of decimals (quantities, discount factors,
// points). Value() of an empty box or of a lone "-" is 0.
class TNumEdit : public TNumEditBase {
  Q_OBJECT
 public:
  explicit TNumEdit(QWidget* parent = nullptr, int decimals = 2);
  double Value() const;
  // The whole number the box holds, never narrowed (a box takes at most 13
  // digits); a caller that needs an int checks it first (IntInRange, or the
  // quantity range of a document line).
  qint64 IntValue() const;
  // The value as an int when it lies within the box's range and an int's;
  // false otherwise, *out untouched (show RangeText()).
  bool IntInRange(int* out) const;
  // Shows v with Decimals() decimals, rounded half away from zero.
  void SetValue(double v);
  void SetZero() override { SetValue(0); }

 signals:
  void ValueChanged(double v);

 protected:
  void Normalise() override;
};

// A money box: shows the settings' MoneyDecimal decimals and holds the exact
// amount. An amount set by the program keeps all 4 decimals even though the
// box shows fewer; what the user types replaces it.
class TCurrencyEdit : public TNumEditBase {
  Q_OBJECT
 public:
  // decimals < 0: the setting MoneyDecimal.
  explicit TCurrencyEdit(QWidget* parent = nullptr, int decimals = -1);
  Money Value() const { return value_; }
  double AsFloat() const { return value_.ToDouble(); }
  void SetValue(Money m);
  void SetZero() override { SetValue(Money()); }

 signals:
  void ValueChanged(Money m);

 protected:
  void Normalise() override;

 private:
  Money value_;
};

// An edit with its caption label (txtCltName "客户名称："). The label is a
// separate widget placed by the window (or by MakeLayout); it follows the
// edit's visibility and enabled state.
class TLabeledEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TLabeledEdit(const QString& caption = QString(), QWidget* parent = nullptr);
  ~TLabeledEdit() override;
  QLabel* EditLabel() const { return label_; }
  // A row with the label to the left (or above) and the edit.
  QLayout* MakeLayout(bool labelAbove = false);

 protected:
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QPointer<QLabel> label_;
};

// An edit with a button at its right end (the goods and client boxes). Its
// hint holds a hidden value beside the text (the chosen client's ID while
// the text shows the name); emptying the text forgets it.
class TButtonEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TButtonEdit(QWidget* parent = nullptr);

  QString Hint() const { return hint_; }
  void SetHint(const QString& h) { hint_ = h; }
  // Text and hint emptied (InitForm).
  void ClearAll();
  // Shows or hides the button.
  void SetButtonVisible(bool on);
  QAction* Button() const { return button_; }
  // Presses the button (F4 and Alt+Down do the same from the keyboard).
  void ClickButton();

 signals:
  void ButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QString hint_;
  QAction* button_;
};
