/*
 * Line edits for forms. Number boxes refuse malformed or out-of-range keystrokes and redraw their
 * text to fixed decimals when focus leaves. A money box keeps its exact Money amount apart from
 * its text. A captioned edit carries its own label, and a button edit has a trailing dots action
 * that F4 or Alt+Down also press. The validator and the box share the overRange_ flag: validate
 * sets it when a refusal is about size or range, and the inputRejected handler reads and clears it
 * to show a tooltip naming the range.
 */
#include "edits.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <limits>

#include "display_format.h"
#include "sys_set.h"

// Lets the validator note on its box that a key was refused for the range.
class TNumValidatorAccess {
 public:
  // validate holds only a const box pointer, so the flag is written through this accessor.
  static void SetOverRange(const TNumEditBase* b, bool on) { b->overRange_ = on; }
  static bool OverRange(const TNumEditBase* b) { return b->overRange_; }
};

namespace {

// Accepts only a well-formed number within the box's rules.
class TNumValidator : public QValidator {
 public:
  TNumValidator(const TNumEditBase* box, QObject* parent) : QValidator(parent), box_(box) {}

  // Empty text, or a lone sign or point, stays Intermediate so typing can go on. A minus is
  // refused when Minimum() is not negative. A point is refused when it is the second one or when
  // Decimals() is 0. Extra decimals and more than 13 integer digits are refused.
  State validate(QString& input, int& pos) const override {
    TNumValidatorAccess::SetOverRange(box_, false);
    // Spaces around a pasted number are dropped.
    if (input.trimmed().size() != input.size()) {
      input = input.trimmed();
      pos = std::min<int>(pos, input.size());
    }
    if (input.isEmpty()) return Intermediate;
    int i = 0;
    if (input[0] == '-') {
      if (box_->Minimum() >= 0) return Invalid;
      i = 1;
    }
    int intDigits = 0, decDigits = 0;
    bool dot = false;
    for (; i < input.size(); ++i) {
      const QChar c = input[i];
      if (c == '.') {
        if (dot || box_->Decimals() == 0) return Invalid;
        dot = true;
      } else if (c >= '0' && c <= '9') {
        if (dot) ++decDigits;
        else ++intDigits;
      } else {
        return Invalid;
      }
    }
    if (decDigits > box_->Decimals()) return Invalid;
    if (intDigits > 13) {
      TNumValidatorAccess::SetOverRange(box_, true);
      return Invalid;
    }
    if (intDigits + decDigits == 0) return Intermediate;  // "-", ".", "-."
    const double v = input.toDouble();
    // Appending digits only grows the magnitude, so a value past the bound on zero's side can
    // never come back. With a range of 10..100, "150" is Invalid, while "1" is only Intermediate
    // because "12" would fit.
    if ((v > box_->Maximum() && box_->Maximum() >= 0) || (v < box_->Minimum() && box_->Minimum() <= 0)) {
      TNumValidatorAccess::SetOverRange(box_, true);
      return Invalid;
    }
    if (v > box_->Maximum() || v < box_->Minimum()) return Intermediate;
    return Acceptable;
  }

 private:
  const TNumEditBase* box_;
};

// Reads the box's text as a number: empty, "-" or "." give 0.
double TextValue(const QString& s) {
  bool ok = false;
  const double v = s.trimmed().toDouble(&ok);
  return ok ? v : 0.0;
}

// Three dark dots on a transparent 16×16 pixmap, used for the button of TButtonEdit.
QIcon DotsIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 60, 60));
  for (int k = 0; k < 3; ++k) p.drawEllipse(QPointF(3.5 + k * 4.5, 8.5), 1.6, 1.6);
  return QIcon(pm);
}

}  // namespace

// ------------------------------------------------------------ TNumEditBase

TNumEditBase::TNumEditBase(QWidget* parent, int decimals)
    : QLineEdit(parent), decimals_(std::clamp(decimals, 0, 6)) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The validator reads Minimum(), Maximum() and Decimals() on every call, so later SetRange or
  // SetDecimals take effect without a new validator.
  InstallValidator();
  // A key refused for the range says so, instead of silently doing nothing.
  connect(this, &QLineEdit::inputRejected, this, [this] {
    // Only refusals flagged as over range show the tooltip; a bad character is refused silently.
    // rangeRefusal_ keeps the text until the next text change.
    if (!TNumValidatorAccess::OverRange(this)) return;
    TNumValidatorAccess::SetOverRange(this, false);
    rangeRefusal_ = RangeText();
    QToolTip::showText(mapToGlobal(QPoint(0, height())), rangeRefusal_, this);
  });
  connect(this, &QLineEdit::textChanged, this, [this] { rangeRefusal_.clear(); });
}

QString TNumEditBase::RangeText() const {
  return QString::fromUtf8("超出范围：只能输入 %1 至 %2 之间的数。")
      .arg(QString::number(min_, 'f', 0), QString::number(max_, 'f', 0));
}

void TNumEditBase::InstallValidator() { setValidator(new TNumValidator(this, this)); }

// Normalise redraws the current text at the new number of decimals.
void TNumEditBase::SetDecimals(int decimals) {
  decimals_ = std::clamp(decimals, 0, 6);
  Normalise();
}

// Reversed bounds are accepted: SetRange(10, 0) gives 0..10. The text already in the box is not
// checked again.
void TNumEditBase::SetRange(double min, double max) {
  min_ = std::min(min, max);
  max_ = std::max(min, max);
}

// The palette is saved here and restored on focus-out, while focusColor_ marks the focused box.
void TNumEditBase::focusInEvent(QFocusEvent* e) {
  normal_ = palette();
  QPalette p = normal_;
  p.setColor(QPalette::Base, focusColor_);
  setPalette(p);
  QLineEdit::focusInEvent(e);
}

void TNumEditBase::focusOutEvent(QFocusEvent* e) {
  setPalette(normal_);
  // Rewrites loose input, so with two decimals "3." becomes "3.00" and "-" becomes "0.00".
  Normalise();
  QLineEdit::focusOutEvent(e);
}

// ---------------------------------------------------------------- TNumEdit

TNumEdit::TNumEdit(QWidget* parent, int decimals) : TNumEditBase(parent, decimals) {
  SetValue(0);
  // Fires on every text change, including the ones SetValue and Normalise make.
  connect(this, &QLineEdit::textChanged, this, [this] { emit ValueChanged(Value()); });
}

double TNumEdit::Value() const {
  return TextValue(text());
}

qint64 TNumEdit::IntValue() const {
  // Far beyond what a box takes, and exact as a whole number.
  constexpr double kBound = 9e15;
  // Rounds half away from zero and clamps to ±9e15 before the cast, so the conversion to qint64
  // stays in range.
  return static_cast<qint64>(std::clamp(std::round(Value()), -kBound, kBound));
}

// With range 0..100, "99.6" gives 100 and true, and "100.5" rounds to 101 and gives false. On
// false, *out is left untouched.
bool TNumEdit::IntInRange(int* out) const {
  const qint64 v = IntValue();
  if (v < Minimum() || v > Maximum() || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  *out = static_cast<int>(v);
  return true;
}

void TNumEdit::SetValue(double v) {
  // NaN and infinity are shown as 0.
  if (!std::isfinite(v)) v = 0;
  setText(fmt::Rounded(v, Decimals()));
}

void TNumEdit::Normalise() { SetValue(TextValue(text())); }

// ----------------------------------------------------------- TCurrencyEdit

TCurrencyEdit::TCurrencyEdit(QWidget* parent, int decimals)
    : TNumEditBase(parent, decimals < 0 ? std::clamp(SysSet().FMoneyDecimal, 0, 4) : std::min(decimals, 4)) {
  // A negative decimals argument takes the system money setting clamped to 0..4. Others are capped
  // at 4, matching the four-digit fraction FormatMoney rounds from.
  SetValue(Money());
  // What the user types replaces the held amount.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    Money m;
    // textEdited fires only for the user's typing, so the setText calls in SetValue and Normalise
    // never overwrite value_. Text that does not parse, such as "-" mid-typing, holds a zero
    // amount.
    value_ = Money::Parse(t, &m) ? m : Money();
    emit ValueChanged(value_);
  });
}

void TCurrencyEdit::SetValue(Money m) {
  value_ = m;
  // Only the text is rounded to Decimals(); value_ keeps the whole amount.
  setText(fmt::FormatMoney(QString("0.") + QString(Decimals(), '0'), m));
  emit ValueChanged(value_);
}

void TCurrencyEdit::Normalise() {
  // The held amount stays exact; only the text is redrawn.
  const Money keep = value_;
  setText(fmt::FormatMoney(QString("0.") + QString(Decimals(), '0'), keep));
}

// ------------------------------------------------------------ TLabeledEdit

TLabeledEdit::TLabeledEdit(const QString& caption, QWidget* parent) : QLineEdit(parent) {
  // The label gets the edit's parent and serves as its buddy, so the label's shortcut focuses the
  // edit.
  label_ = new QLabel(caption, parent);
  label_->setBuddy(this);
}

TLabeledEdit::~TLabeledEdit() {
  // A label that no layout or window took over goes with the edit.
  if (label_ && !label_->parent()) delete label_.data();
}

// The label goes first, and the edit takes the stretch. Top to bottom puts the caption above the
// edit.
QLayout* TLabeledEdit::MakeLayout(bool labelAbove) {
  auto* l = new QBoxLayout(labelAbove ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(label_);
  l->addWidget(this, 1);
  return l;
}

void TLabeledEdit::changeEvent(QEvent* e) {
  // The label follows the edit's enabled state.
  if (e->type() == QEvent::EnabledChange && label_) label_->setEnabled(isEnabled());
  QLineEdit::changeEvent(e);
}

void TLabeledEdit::showEvent(QShowEvent* e) {
  // A label without a parent is not shown, since it would open as a window of its own.
  if (label_ && label_->parent()) label_->setVisible(true);
  QLineEdit::showEvent(e);
}

void TLabeledEdit::hideEvent(QHideEvent* e) {
  // Only an explicit hide of the edit hides its label (not a hidden window).
  if (label_ && isHidden()) label_->setVisible(false);
  QLineEdit::hideEvent(e);
}

// ------------------------------------------------------------- TButtonEdit

TButtonEdit::TButtonEdit(QWidget* parent) : QLineEdit(parent) {
  button_ = addAction(DotsIcon(), QLineEdit::TrailingPosition);
  button_->setToolTip(QString::fromUtf8("选择 (F4)"));
  connect(button_, &QAction::triggered, this, &TButtonEdit::ClickButton);
  // Clearing the text also drops hint_.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.isEmpty()) hint_.clear();
  });
}

void TButtonEdit::ClearAll() {
  clear();
  hint_.clear();
}

void TButtonEdit::SetButtonVisible(bool on) { button_->setVisible(on); }

// A disabled box or a hidden button emits nothing, so F4 does nothing there either.
void TButtonEdit::ClickButton() {
  if (isEnabled() && button_->isVisible()) emit ButtonClick();
}

void TButtonEdit::keyPressEvent(QKeyEvent* e) {
  // F4 without modifiers and Alt+Down press the button and are consumed; every other key gets the
  // default handling.
  if ((e->key() == Qt::Key_F4 && e->modifiers() == Qt::NoModifier) ||
      (e->key() == Qt::Key_Down && e->modifiers() == Qt::AltModifier)) {
    ClickButton();
    return;
  }
  QLineEdit::keyPressEvent(e);
}
