// The base window and the input widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "base_frm.h"
#include "edits.h"
#include "mem_table.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

// A window with a few inputs, some inside a group box.
class TSampleFrm : public TBaseFrm {
 public:
  // txtKeep and MTE_Keep are tagged -1 so that InitForm passes them by. The number, money, button
  // and labeled edits and the memo sit inside a group box, so that a tag on the box can be tested.
  explicit TSampleFrm(QWidget* parent = nullptr) : TBaseFrm(parent) {
    auto* l = new QVBoxLayout(this);
    txtName = new QLineEdit("name");
    txtKeep = new QLineEdit("keep");
    SetWidgetTag(txtKeep, -1);
    auto* box = new QGroupBox;
    auto* bl = new QVBoxLayout(box);
    // The second argument is the number of decimals; with 0 the box shows "0" after InitForm.
    neCount = new TNumEdit(nullptr, 0);
    neCount->SetValue(5);
    ceMoney = new TCurrencyEdit;
    // A Money unit is a ten-thousandth, so 12345 units is 1.2345.
    ceMoney->SetValue(Money::FromUnits(12345));
    txtClient = new TButtonEdit;
    txtClient->setText(QString::fromUtf8("张三"));
    txtClient->SetHint("1001");
    leCltName = new TLabeledEdit(QString::fromUtf8("客户名称："));
    leCltName->setText("x");
    memRemark = new QPlainTextEdit("remark");
    bl->addWidget(neCount);
    bl->addWidget(ceMoney);
    bl->addWidget(txtClient);
    bl->addLayout(leCltName->MakeLayout());
    bl->addWidget(memRemark);
    l->addWidget(txtName);
    l->addWidget(box);
    l->addWidget(txtKeep);
    MTE_List = new TMemTable(this);
    MTE_List->AddField("GoodsID", TFieldType::String, 30);
    MTE_List->Append({{"GoodsID", "A"}});
    MTE_Keep = new TMemTable(this);
    MTE_Keep->AddField("GoodsID", TFieldType::String, 30);
    MTE_Keep->Append({{"GoodsID", "B"}});
    SetWidgetTag(MTE_Keep, -1);
    OnMyKeyPress(txtName);
    OnMyKeyPress(neCount);
  }
  QLineEdit* txtName;
  QLineEdit* txtKeep;
  TNumEdit* neCount;
  TCurrencyEdit* ceMoney;
  TButtonEdit* txtClient;
  TLabeledEdit* leCltName;
  QPlainTextEdit* memRemark;
  TMemTable* MTE_List;
  TMemTable* MTE_Keep;
};

}  // namespace

class BaseFrm : public TaviTest {};

// A plain QLineEdit, a memo and each kit edit are all cleared.
TEST_F(BaseFrm, InitFormClearsEveryInputButTagMinusOne) {
  TSampleFrm f;
  TBaseFrm::InitForm(&f);
  EXPECT_EQ(f.txtName->text(), "");
  EXPECT_EQ(f.txtKeep->text(), "keep");
  EXPECT_EQ(f.neCount->Value(), 0);
  EXPECT_EQ(f.neCount->text(), "0");
  EXPECT_EQ(f.ceMoney->Value(), Money());
  EXPECT_EQ(f.txtClient->text(), "");
  EXPECT_EQ(f.txtClient->Hint(), "");  // button edits lose their hint
  EXPECT_EQ(f.leCltName->text(), "");
  EXPECT_EQ(f.memRemark->toPlainText(), "");
  EXPECT_EQ(f.MTE_List->RecordCount(), 0);
  // The table loses its records but keeps its field definitions.
  EXPECT_EQ(f.MTE_List->FieldCount(), 1);  // rebuilt empty, fields kept
  EXPECT_EQ(f.MTE_Keep->RecordCount(), 1);
  EXPECT_EQ(f.leCltName->EditLabel()->text(), QString::fromUtf8("客户名称："));  // labels are not inputs
}

TEST_F(BaseFrm, InitFormSkipsEverythingBelowATaggedContainer) {
  TSampleFrm f;
  // The tag on the box covers every widget below it: the count and the hint keep their values.
  SetWidgetTag(f.neCount->parentWidget(), -1);  // the group box
  TBaseFrm::InitForm(&f);
  EXPECT_EQ(f.txtName->text(), "");
  EXPECT_EQ(f.neCount->Value(), 5);
  EXPECT_EQ(f.txtClient->Hint(), "1001");
}

TEST_F(BaseFrm, EscClosesFromAnyControlAndEnterMovesOn) {
  TSampleFrm f;
  f.show();
  QApplication::setActiveWindow(&f);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.txtName->setFocus();
  QTest::keyClick(f.txtName, Qt::Key_Return);
  EXPECT_TRUE(f.neCount->hasFocus());
  // The keypad Enter moves on just as Return does.
  QTest::keyClick(f.neCount, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(f.neCount->hasFocus());
  // The window sees Esc before the control that has the focus.
  f.memRemark->setFocus();
  // The memo would take the key itself, yet the window closes, rejected.
  QTest::keyClick(f.memRemark, Qt::Key_Escape);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Rejected);
}

// Every window of the kit: Enter passes over read-only boxes and check boxes,
// and Enter on a focused push or tool button presses it.
TEST_F(BaseFrm, EnterSkipsReadOnlyBoxesAndPressesAFocusedButton) {
  // A bare TBaseFrm is used here with no subclass.
  TBaseFrm f;
  auto* l = new QVBoxLayout(&f);
  auto* first = new QLineEdit(&f);
  auto* shown = new QLineEdit(&f);
  shown->setReadOnly(true);
  auto* memo = new QPlainTextEdit(&f);
  memo->setReadOnly(true);
  auto* tick = new QCheckBox("x", &f);
  auto* ok = new QPushButton("ok", &f);
  // With autoDefault off, the dialog's default-button handling cannot be what clicks ok, so the
  // click counted below comes from the kit.
  ok->setAutoDefault(false);
  auto* tool = new QToolButton(&f);
  tool->setFocusPolicy(Qt::StrongFocus);
  for (QWidget* w : std::initializer_list<QWidget*>{first, shown, memo, tick, ok, tool}) l->addWidget(w);
  f.OnMyKeyPress(first);
  QSignalSpy okSpy(ok, &QPushButton::clicked), toolSpy(tool, &QToolButton::clicked);
  f.show();
  QApplication::setActiveWindow(&f);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Return);
  // The read-only line edit and the read-only memo are passed over.
  EXPECT_EQ(f.focusWidget(), tick);
  EXPECT_FALSE(tick->isChecked());
  QTest::keyClick(tick, Qt::Key_Return);
  EXPECT_EQ(f.focusWidget(), ok);
  // Enter on a check box moves on without ticking it.
  EXPECT_FALSE(tick->isChecked());
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_EQ(okSpy.count(), 1);
  tool->setFocus();
  QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(toolSpy.count(), 1);
  // Pressing the buttons does not close the window.
  EXPECT_TRUE(f.isVisible());
}

TEST_F(BaseFrm, ShowFrmGoesThroughTheModalHookAndFreesTheWindow) {
  QPointer<QDialog> seen;
  // The hook stands in for the modal loop. It receives the window ShowFrm created, and its return
  // value becomes ShowFrm's result.
  ui::SetModalHook([&](QDialog* d) {
    seen = d;
    EXPECT_TRUE(dynamic_cast<TSampleFrm*>(d));
    return int(QDialog::Accepted);
  });
  EXPECT_EQ(TBaseFrm::ShowFrm<TSampleFrm>(), QDialog::Accepted);
  ui::SetModalHook({});
  // The QPointer turning null shows the window was deleted before ShowFrm returned.
  EXPECT_TRUE(seen.isNull());  // freed when ShowFrm returned
}

class Edits : public TaviTest {};

TEST_F(Edits, NumberBoxRefusesWhatIsNotANumber) {
  TNumEdit e(nullptr, 2);
  e.setText("");
  // The letters are dropped and "4" is the second decimal. The "5" would be a third decimal and is
  // refused, leaving "12.34".
  QTest::keyClicks(&e, "12a.3x45");  // letters are refused, the third decimal too
  EXPECT_EQ(e.text(), "12.34");
  EXPECT_DOUBLE_EQ(e.Value(), 12.34);
  // Pasted text: only a whole number in the box's form goes in.
  struct Case {
    const char* paste;
    bool taken;
  };
  // Surrounding spaces are accepted and "-3" is taken because this box allows negatives. Thousands
  // separators, full-width digits, exponents, a doubled minus and a third decimal are each refused
  // whole.
  const Case cases[] = {{"56.7", true}, {" 8 ", true}, {"1,234", false}, {"１２", false},  // full-width digits
                        {"1e5", false}, {"--1", false}, {"12.345", false}, {"-3", true}};
  for (const Case& c : cases) {
    e.setText("");
    e.insert(QString::fromUtf8(c.paste));
    EXPECT_EQ(!e.text().isEmpty(), c.taken) << c.paste;
  }
  // A box without negatives refuses the minus sign; a range caps what can be typed.
  TNumEdit q(nullptr, 0);
  q.SetRange(0, 999);
  q.setText("");
  // The minus is refused, and digits after "123" would pass 999.
  QTest::keyClicks(&q, "-12345");
  EXPECT_EQ(q.text(), "123");
  // Leaving the box shows the number in full; an empty or lone "-" box is 0.
  e.setText("-");
  EXPECT_EQ(e.Value(), 0);
  e.setText("7");
  // SetValue pads to the box's two decimals.
  e.SetValue(e.Value());
  EXPECT_EQ(e.text(), "7.00");
  e.SetValue(2.675);
  // The double nearest 2.675 lies just below it, yet the box shows 2.68.
  EXPECT_EQ(e.text(), "2.68");
}

TEST_F(Edits, NumberBoxTakesItsFocusColour) {
  QWidget w;
  auto* l = new QVBoxLayout(&w);
  auto* a = new TNumEdit;
  auto* b = new QLineEdit;
  l->addWidget(a);
  l->addWidget(b);
  const QColor normal = a->palette().color(QPalette::Base);
  ASSERT_NE(normal, a->FocusColor());
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  a->setFocus();
  // Processing events delivers the focus change before the palette is read.
  QApplication::processEvents();
  EXPECT_EQ(a->palette().color(QPalette::Base), a->FocusColor());
  b->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(a->palette().color(QPalette::Base), normal);
}

TEST_F(Edits, MoneyBoxShowsTheSettingsDecimalsAndHoldsTheExactAmount) {
  // The setting is read when the box is built, so it is set before construction.
  SysSet().FMoneyDecimal = 1;
  TCurrencyEdit e;
  EXPECT_EQ(e.Decimals(), 1);
  e.SetValue(Money::FromUnits(123456));  // 12.3456
  EXPECT_EQ(e.text(), "12.3");
  EXPECT_EQ(e.Value(), Money::FromUnits(123456));  // not rounded by showing it
  // Typed text replaces it; a second decimal cannot be typed with 1 decimal.
  e.selectAll();
  // Only one decimal can be typed, so "7.25" becomes 7.2, which is 72000 units.
  QTest::keyClicks(&e, "7.25");
  EXPECT_EQ(e.text(), "7.2");
  EXPECT_EQ(e.Value(), Money::FromUnits(72000));
  SysSet().FMoneyDecimal = 2;
  TCurrencyEdit e2;
  e2.SetValue(Money::FromUnits(10050));
  // 10050 units is 1.005, shown as 1.01 at two decimals.
  EXPECT_EQ(e2.text(), "1.01");
}

TEST_F(Edits, ButtonEditForgetsItsHintWhenEmptiedAndClicksFromTheKeyboard) {
  TButtonEdit e;
  QSignalSpy clicks(&e, &TButtonEdit::ButtonClick);
  e.setText(QString::fromUtf8("张三"));
  e.SetHint("1001");
  // The hint survives a change of text as long as the box is not emptied.
  e.setText(QString::fromUtf8("张"));
  EXPECT_EQ(e.Hint(), "1001");
  e.clear();
  EXPECT_EQ(e.Hint(), "");
  QTest::keyClick(&e, Qt::Key_F4);
  e.Button()->trigger();
  // Both F4 and triggering the button emit ButtonClick.
  EXPECT_EQ(clicks.count(), 2);
  e.setEnabled(false);
  e.ClickButton();
  // A disabled box ignores ClickButton.
  EXPECT_EQ(clicks.count(), 2);
}
