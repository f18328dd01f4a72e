// Other income and expenses, their categories and the payment modes: the
// functions and the windows driven as a user would.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app_env.h"
#include "data_grid.h"
#include "edits.h"
#include "inout_frm.h"
#include "inout_post.h"
#include "modal.h"
#include "period_picker.h"
#include "shots.h"
#include "tavi_fixture.h"

// Google Test looks up a PrintTo overload to show values in failure messages, so a mismatched
// QString appears as quoted text instead of raw bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Each test sends the remark history to its own temporary folder. TearDown points it away again
// and drops any modal hook a test installed, so neither reaches the next test.
class InOutTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    ASSERT_TRUE(remarkDir_.isValid());
    // The "tavisale" subfolder is not created here; it has to be made by whatever writes the
    // history, which the last test relies on.
    inout::SetRemarkDir(remarkDir_.path() + "/tavisale");
  }
  void TearDown() override {
    inout::SetRemarkDir(QString());
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  QTemporaryDir remarkDir_;
};
}  // namespace

// ---------------------------------------------------------------- payment modes

TEST_F(InOutTest, NextPayModeNumberIsOneAboveTheLargest) {
  // Each case lists the own payment modes present before the call, and the identifier expected
  // next.
  struct Case {
    QStringList ids;
    const char* next;
  };
  // Traces: with no own modes, the seed's system modes PM001 to PM003 remain, so the next is
  // PM004. "PMX" has no number and is skipped, so the largest is 10 and the next is PM011. Past
  // 999 the number just grows to four digits.
  const Case cases[] = {
      {{}, "PM004"},  // the seed's PM001..PM003
      {{"PM010"}, "PM011"},
      {{"PM009", "PM010", "PMX"}, "PM011"},
      {{"PM999"}, "PM1000"},
      {{"PM999", "PM1000"}, "PM1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    // Only non-system rows are removed, so the seed's system modes still count toward the largest
    // number in every case.
    DM().Exec("delete from paymodeinfo where issys=0");
    for (const QString& id : c.ids)
      DM().RunSql("insert into paymodeinfo(pmid,paymode,remark,issys) values(:a,:b,'',0)", {id, "m" + id}, true);
    EXPECT_EQ(inout::NextPayModeID(), c.next);
  }
  // Once the table is empty as well, numbering starts again at PM001.
  DM().Exec("delete from paymodeinfo");
  EXPECT_EQ(inout::NextPayModeID(), "PM001");
}

TEST_F(InOutTest, PayModeWindowAddsRenamesAndProtects) {
  TPayModeFrm list;
  EXPECT_EQ(list.DBGridEh1->FooterText(list.DBGridEh1->ColumnOf("paymode")), U("共有记录：3条"));

  // Add: empty, new, the same name in other letters, a second new one.
  TEdtPayMdFrm add(0, QString(), QString(), &list);
  struct Case {
    const char* name;
    const char* message;  // empty: none
    int modes;
  };
  // The duplicate check trims spaces and ignores letter case: " VISA " matches the stored "Visa"
  // and leaves the count at 4. A name of spaces only counts as empty.
  const Case cases[] = {
      {"  ", "请填写付款方式！", 3},
      {"Visa", "", 4},
      {" VISA ", "付款方式【VISA】已存在！", 4},
      {"现金", "付款方式【现金】已存在！", 4},
      {"微信", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearMessages();
    add.LabeledEdit1->setText(U(c.name));
    add.btnSaveClick();
    EXPECT_EQ(LastText(), U(c.message));
    EXPECT_EQ(Num("select count(*) from paymodeinfo"), c.modes);
    EXPECT_EQ(list.DBGridEh1->RowCount(), c.modes);
  }
  // Identifiers follow the order of successful adds; the refused names used up no number.
  EXPECT_EQ(Str(U("select pmid from paymodeinfo where paymode='Visa'")), "PM004");
  EXPECT_EQ(Str(U("select pmid from paymodeinfo where paymode='微信'")), "PM005");
  EXPECT_EQ(Num(U("select issys from paymodeinfo where pmid='PM005'")), 0);
  EXPECT_TRUE(add.LabeledEdit1->text().isEmpty());  // ready for the next one

  // Rename to a name another mode has, in other letters: refused.
  TEdtPayMdFrm ren(1, "PM005", U("微信"), &list);
  ClearMessages();
  // "visa" matches PM004's "Visa", which is another mode, so the rename is refused even though the
  // letter case differs.
  ren.LabeledEdit1->setText("visa");
  ren.btnSaveClick();
  EXPECT_EQ(LastText(), U("付款方式【visa】已存在！"));
  ren.LabeledEdit1->setText(U("微信支付"));
  ren.btnSaveClick();
  EXPECT_EQ(LastText(), U("操作完成！"));
  EXPECT_EQ(Str("select paymode from paymodeinfo where pmid='PM005'"), U("微信支付"));

  // System modes are neither changed nor deleted; a used mode stays.
  auto select = [&](const char* pmid) {
    const TMemTable* t = list.DBGridEh1->DataSet();
    for (int r = 0; r < t->RecordCount(); ++r)
      if (t->Str(r, "pmid") == pmid) list.DBGridEh1->SetCurrentRow(r);
  };
  int opened = 0;
  // Counts every dialog that opens and rejects it at once, so a key press never waits for a user.
  ui::SetModalHook([&](QDialog*) {
    ++opened;
    return QDialog::Rejected;
  });
  ClearMessages();
  select("PM001");
  // F3 edits and F4 deletes. On a system mode both are refused with a message each, and no editor
  // opens.
  QTest::keyClick(&list, Qt::Key_F3);
  QTest::keyClick(&list, Qt::Key_F4);
  EXPECT_EQ(Texts(), QStringList({U("系统默认项不能修改！"), U("系统默认项不能删除！")}));
  EXPECT_EQ(opened, 0);
  // A payment line that names PM004 makes that mode "used", which blocks its deletion.
  DM().Exec("insert into trans_money_list(transcode,paymode,paymoney) values('XS1','PM004',10)");
  ClearMessages();
  select("PM004");
  QTest::keyClick(&list, Qt::Key_F4);
  EXPECT_EQ(Texts(), QStringList({U("此项目已使用，不能删除！")}));
  select("PM005");
  QTest::keyClick(&list, Qt::Key_F4);
  EXPECT_EQ(Num("select count(*) from paymodeinfo where pmid='PM005'"), 0);
  // F2 opens the add editor (the first counted dialog), and F3 on the own mode PM004 opens the
  // second.
  QTest::keyClick(&list, Qt::Key_F2);
  select("PM004");
  QTest::keyClick(&list, Qt::Key_F3);  // an own mode opens its editor
  EXPECT_EQ(opened, 2);
  fixture::SaveShot(list, "money_paymode");
  fixture::SaveShot(ren, "money_paymode_edit");
}

// ---------------------------------------------------------------- categories

TEST_F(InOutTest, CategoriesAreNumberedAndUsedOnesStay) {
  TInOutTypeFrm list;
  TEditInOutFrm add(0, 0, &list);
  ClearMessages();
  // Saving with an empty name gives only the name message; the two saves after it store categories
  // 1 and 2.
  add.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList({U("请填写类别名称！")}));
  add.Edit1->setText(U(" 房租 "));
  add.ComboBox1->setCurrentText(U("支出"));
  add.Edit2->setText(U("每月"));
  add.btnSaveClick();
  add.Edit1->setText(U("杂项收入"));
  add.ComboBox1->setCurrentText(U("收入"));
  add.btnSaveClick();
  EXPECT_TRUE(add.Edit1->text().isEmpty());
  // Categories are numbered from 1 in the order they were saved, and the name " 房租 " is stored
  // trimmed.
  PResultSet rs = inout::Categories();
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Value(0, "categoryid").toInt(), 1);
  EXPECT_EQ(rs->Value(0, "category").toString(), U("房租"));
  EXPECT_EQ(rs->Value(0, "inout").toString(), U("支出"));
  EXPECT_EQ(rs->Value(1, "categoryid").toInt(), 2);
  EXPECT_EQ(list.DBGridEh1->FooterText(list.DBGridEh1->ColumnOf("category")), U("共有记录：2条"));

  TEditInOutFrm edit(1, 1, &list);
  EXPECT_EQ(edit.Edit1->text(), U("房租"));
  EXPECT_EQ(edit.ComboBox1->currentText(), U("支出"));
  edit.Edit1->setText(U("店租"));
  ClearMessages();
  edit.btnSaveClick();
  EXPECT_EQ(Texts(), QStringList({U("操作完成！")}));
  EXPECT_EQ(Str("select category from inoutcategory where categoryid=1"), U("店租"));

  // Category 1 has an entry: refused; category 2 goes after "yes".
  inout::InsertCost({1, 1, Money::FromInt(10), QString(), QDateTime()});
  list.DBGridEh1->SetCurrentRow(0);
  ClearMessages();
  Answer({true});
  list.btnDelClick();
  EXPECT_EQ(Texts(), QStringList({U("确定要删除吗？"), U("此类型已发生业务，不能删除！")}));
  list.DBGridEh1->SetCurrentRow(1);
  ClearMessages();
  // Answering no leaves the category in place; the next call, answered yes, deletes it.
  Answer({false});
  list.btnDelClick();
  EXPECT_EQ(Num("select count(*) from inoutcategory"), 2);
  Answer({true});
  list.btnDelClick();
  EXPECT_EQ(Num("select count(*) from inoutcategory"), 1);
  fixture::SaveShot(list, "money_inout_types");
  fixture::SaveShot(edit, "money_inout_type_edit");
}

// ---------------------------------------------------------------- entries

TEST_F(InOutTest, ExpenseIsEnteredByKeyboardAndListedInTheExpenseColour) {
  inout::InsertCategory(U("房租"), U("支出"), QString());
  inout::InsertCategory(U("杂项收入"), U("收入"), QString());

  // The argument picks the kind: 1 is expense (title, label and expense categories only), and 0 is
  // income.
  TEdtIOMoneyFrm f(1);
  EXPECT_EQ(f.windowTitle(), U("其它费用支出"));
  EXPECT_EQ(f.lblMoney->text(), U("支出金额："));
  ASSERT_EQ(f.ComboBox2->count(), 1);  // expense categories only
  EXPECT_EQ(f.ComboBox2->itemText(0), U("房租"));
  f.show();

  // The checks in their order, nothing stored.
  ClearMessages();
  // The checks run in a fixed order, amount first and then category. Each click shows the first
  // one that fails, and nothing is stored.
  f.BitBtn1Click();
  f.ATCurrencyEdit1->SetValue(Money::FromDouble(35.5));
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList({U("请填写金额！"), U("请选择收支项目！")}));
  EXPECT_EQ(Num("select count(*) from costinfo"), 0);

  // The amount is typed key by key this time, so the edit's own parsing of "35.50" produces the
  // value.
  f.ATCurrencyEdit1->clear();
  f.ATCurrencyEdit1->setFocus();
  QTest::keyClicks(f.ATCurrencyEdit1, "35.50");
  QTest::keyClick(f.ATCurrencyEdit1, Qt::Key_Return);
  f.ComboBox2->setCurrentIndex(0);
  f.ComboBox1->setEditText(U(" 三月房租 "));
  ClearMessages();
  QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(Texts(), QStringList({U("操作完成！")}));
  PResultSet rs = DM().RunSql("select * from costinfo");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Int("cid"), 1);
  EXPECT_EQ(rs->Cur("inmoney"), Money());
  EXPECT_EQ(rs->Cur("outmoney"), Money::FromDouble(35.5));
  EXPECT_EQ(rs->Str("inout"), U("支出"));
  EXPECT_EQ(rs->Str("operid"), "000");
  // The event date is compared as text, so its first ten characters must match the day formatted
  // by DateText.
  EXPECT_EQ(rs->Str("eventdate").left(10), DateText(QDate::currentDate()));
  // Ready for the next entry.
  EXPECT_EQ(f.ATCurrencyEdit1->Value(), Money());
  EXPECT_EQ(f.ComboBox2->currentIndex(), -1);
  EXPECT_TRUE(f.ComboBox1->currentText().isEmpty());
  fixture::SaveShot(f, "money_expense_entry");

  TEdtIOMoneyFrm in(0);
  in.ATCurrencyEdit1->SetValue(Money::FromInt(100));
  in.ComboBox2->setCurrentIndex(0);
  in.BitBtn1Click();

  TInOutMoneyRepFrm rep;
  ASSERT_EQ(rep.DBGridEh1->RowCount(), 2);
  QAbstractItemModel* m = rep.DBGridEh1->View()->model();
  const int inoutCol = rep.DBGridEh1->ColumnOf("inout");
  // Rows whose kind is expense get a pink background in the kind column; income rows stay white.
  for (int r = 0; r < 2; ++r) {
    const QColor bg = m->index(r, inoutCol).data(Qt::BackgroundRole).value<QColor>();
    if (rep.DBGridEh1->CellText(r, inoutCol) == U("支出")) EXPECT_EQ(bg, QColor(250, 163, 237));
    else EXPECT_EQ(bg, QColor(Qt::white));
  }
  EXPECT_EQ(rep.DBGridEh1->FooterValue(rep.DBGridEh1->ColumnOf("outmoney")).toDouble(), 35.5);
  EXPECT_EQ(rep.DBGridEh1->FooterValue(rep.DBGridEh1->ColumnOf("inmoney")).toDouble(), 100.0);
  // Another period does not show today's entries.
  rep.Period->SetPeriod(U("上年"));
  rep.LoadData();
  EXPECT_EQ(rep.DBGridEh1->RowCount(), 0);
  rep.Period->SetPeriod(U("当天"));
  rep.LoadData();
  fixture::SaveShot(rep, "money_inout_list");
}

TEST_F(InOutTest, RemarkHistoryIsOfferedNextTimeAndAFailedWriteIsNoError) {
  inout::InsertCategory(U("杂项收入"), U("收入"), QString());
  {
    TEdtIOMoneyFrm f(0);
    EXPECT_EQ(f.ComboBox1->count(), 0);
    f.ATCurrencyEdit1->SetValue(Money::FromInt(5));
    f.ComboBox2->setCurrentIndex(0);
    f.ComboBox1->setEditText(U("卖纸箱"));
    f.BitBtn1Click();
  }
  // Remark history is kept in a separate file per kind, so saving an income writes only file 0.
  EXPECT_TRUE(QFile::exists(inout::RemarkFile(0)));
  EXPECT_FALSE(QFile::exists(inout::RemarkFile(1)));
  EXPECT_FALSE(QFile::exists(Home() + "inm.dat"));  // not in the program folder
  {
    TEdtIOMoneyFrm f(0);
    ASSERT_EQ(f.ComboBox1->count(), 1);
    EXPECT_EQ(f.ComboBox1->itemText(0), U("卖纸箱"));
    EXPECT_TRUE(f.ComboBox1->currentText().isEmpty());
  }
  {
    TEdtIOMoneyFrm f(1);
    EXPECT_EQ(f.ComboBox1->count(), 0);  // expenses keep their own list
  }

  // A folder that cannot be made (a file stands in its way).
  QFile blocker(remarkDir_.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  inout::SetRemarkDir(remarkDir_.path() + "/blocked/tavisale");
  TEdtIOMoneyFrm f(0);
  f.ATCurrencyEdit1->SetValue(Money::FromInt(7));
  f.ComboBox2->setCurrentIndex(0);
  f.ComboBox1->setEditText(U("新说明"));
  ClearMessages();
  f.BitBtn1Click();
  EXPECT_EQ(Texts(), QStringList({U("操作完成！")}));
  EXPECT_EQ(Num("select count(*) from costinfo"), 2);
}
