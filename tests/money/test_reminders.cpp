// Reminders: saving each kind with every value bound, the due rule through
// the windows, the day's window with birthdays, the list with its rights.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include "app_env.h"
#include "data_grid.h"
#include "lunar_qt.h"
#include "modal.h"
#include "remind_frm.h"
#include "remind_ops.h"
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
// Decodes the UTF-8 literals used for content, categories and expected texts.
QString U(const char* s) { return QString::fromUtf8(s); }

class RemindTest : public TaviTest {
 protected:
  void TearDown() override {
    // The hook is cleared before the base teardown, so no captured lambda outlives its test.
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Builds a weekly reminder from weekdays numbered 1 to 7, Monday first, as QDate::dayOfWeek
  // numbers them. For example, {1, 5} sets Week[0] and Week[4].
  static remind::TRemind Weekly(const char* content, std::initializer_list<int> days) {
    remind::TRemind r;
    r.Content = U(content);
    r.Category = U(remind::kWeekly);
    for (int d : days) r.Week[d - 1] = true;
    return r;
  }
  // Inserts a client whose birthday is read as a solar (阳历) or lunar (阴历) date according to type.
  void Client(const char* id, const char* name, const char* type, const QString& birthday) {
    DM().Exec("insert into ClientInfo(ClientID,ClientName,BirthdayType,Birthday) values(:i,:n,:t,:b)",
              {id, U(name), U(type), birthday});
  }
};

TEST_F(RemindTest, EachKindStoresOnlyItsOwnValues) {
  remind::TRemind once;
  // Padded, quote-laden content: the test expects it stored trimmed and otherwise word for word.
  once.Content = U("  盘点 '; drop table remind; --  ");
  once.Result = U(" 已完成 ");
  once.RDate = QDate(2026, 7, 1);
  // Week[0] is set, yet the saved one-off row still has week_1 false.
  once.Week[0] = true;  // ignored for a one-off
  // Category is left unset, and the saved row reads 一次性.
  const qint64 id = remind::SaveRemind(once);
  PResultSet rs = RunSql("select * from remind where id=:id", {id});
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Str("content"), U("盘点 '; drop table remind; --"));
  EXPECT_EQ(rs->Str("result"), U("已完成"));
  EXPECT_EQ(rs->Str("category"), U("一次性"));
  EXPECT_EQ(rs->Str("rdate"), "2026-07-01");
  EXPECT_TRUE(rs->IsNull("month_day"));
  EXPECT_TRUE(rs->IsNull("year_month"));
  EXPECT_FALSE(rs->Bool("week_1"));
  // The row records the current operator.
  EXPECT_EQ(rs->Str("operid"), app::CurOperID);
  // Changed into a monthly one: the day goes, the month day comes.
  remind::TRemind m = remind::LoadRemind(id);
  m.Category = U(remind::kMonthly);
  m.MonthDay = 31;
  // Saving the loaded reminder again updates the same row, so there is still one reminder
  // afterwards.
  remind::SaveRemind(m);
  rs = RunSql("select * from remind where id=:id", {id});
  EXPECT_TRUE(rs->IsNull("rdate"));
  EXPECT_EQ(rs->Int("month_day"), 31);
  EXPECT_EQ(Num("select count(*) from remind"), 1);
}

TEST_F(RemindTest, Refusals) {
  remind::TRemind r;
  // The content is non-empty, so each case is judged only on its category and dates. Week stays
  // all false throughout.
  r.Content = "x";
  struct Case {
    const char* category;
    int month, day, monthDay;
    const char* why;
  } cases[] = {
      {remind::kYearly, 2, 29, 1, ""},  {remind::kYearly, 2, 30, 1, "提醒日期无效！"},
      {remind::kYearly, 4, 31, 1, "提醒日期无效！"}, {remind::kYearly, 13, 1, 1, "提醒日期无效！"},
      {remind::kMonthly, 1, 1, 31, ""}, {remind::kMonthly, 1, 1, 32, "提醒日期无效！"},
      {remind::kWeekly, 1, 1, 1, "请至少选择一个星期！"}, {"每天", 1, 1, 1, "提醒类型无效！"},
  };
  for (const Case& c : cases) {
    r.Category = U(c.category);
    r.YearMonth = c.month;
    r.YearDay = c.day;
    r.MonthDay = c.monthDay;
    EXPECT_EQ(remind::RemindRefusal(r), U(c.why)) << c.category << c.month << "-" << c.day;
  }
  // Content made only of spaces counts as empty.
  r.Content = "  ";
  EXPECT_EQ(remind::RemindRefusal(r), U("请填写提醒内容！"));
}

TEST_F(RemindTest, WeeklyOnMondayAndFridayIsDueOnThoseDaysOnly) {
  remind::SaveRemind(Weekly("mon-fri", {1, 5}));
  // Sunday is day 7, so this sets Week[6].
  remind::SaveRemind(Weekly("sunday", {7}));
  // 2026-12-14 is a Monday.
  const QDate monday(2026, 12, 14);
  // Index i is days after Monday: Monday and Friday (i = 0 and 4) bring mon-fri, and Sunday (i =
  // 6) brings sunday.
  const QStringList expected[7] = {{"mon-fri"}, {}, {}, {}, {"mon-fri"}, {}, {"sunday"}};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(remind::DayRemindMessages(monday.addDays(i)), expected[i]) << i;
}

TEST_F(RemindTest, DayWindowBirthdaysFirstThenWholeRemindersAndSteps) {
  const QDate today(2026, 12, 14);
  // Today's lunar month and day form the lunar birthday, so the one client matching under each
  // rule is due.
  const QString lunar = LunarMonthNum(today) + "-" + LunarDayNum(today);
  Client("C2", "李四", "阴历", "1980-" + lunar);
  Client("C1", "张三", "阳历", "1990-12-14");
  Client("C3", "王五", "阴历", "1990-12-14");  // the solar day as a lunar birthday: not today
  Client("C4", "赵六", "阳历", "1990-" + lunar);  // the lunar day as a solar birthday: not today
  // 300 characters, longer than the 200 the check below refers to.
  const QString longText = QString(U("长")).repeated(300);
  remind::TRemind r = Weekly("", {1});
  r.Content = longText;
  remind::SaveRemind(r);
  remind::SaveRemind(Weekly("second", {1}));

  TDayRemindFrm f(nullptr, today);
  // Three messages: both birthdays together in one message, solar first, then each weekly reminder
  // in turn.
  ASSERT_EQ(f.Messages().size(), 3);
  EXPECT_EQ(f.Memo1->toPlainText(), U("会员：C1  张三  今天生日(阳历)\n会员：C2  李四  今天生日(阴历)"));
  // The first message disables Previous. On the last message Next is disabled and Previous
  // enabled.
  EXPECT_FALSE(f.btnPrev->isEnabled());
  EXPECT_TRUE(f.btnNext->isEnabled());
  EXPECT_EQ(f.Memo1->focusPolicy(), Qt::NoFocus);
  f.btnNext->click();
  EXPECT_EQ(f.Memo1->toPlainText(), longText);  // never cut at 200 characters
  f.btnNext->click();
  EXPECT_EQ(f.Memo1->toPlainText(), "second");
  EXPECT_TRUE(f.btnPrev->isEnabled());
  EXPECT_FALSE(f.btnNext->isEnabled());
  fixture::SaveShot(f, "day_remind");
  // The switch is stored at once and read back after a restart.
  f.cbAutoRun->setChecked(false);
  // The settings are reset and loaded again from the program's folder, so the switch must have
  // been written at once.
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_FALSE(SysSet().FbAutoDayRemind);
}

TEST_F(RemindTest, DayWindowWithNothingDue) {
  // With nothing due, the window shows its empty text and both steps are disabled.
  TDayRemindFrm f(nullptr, QDate(2026, 12, 14));
  EXPECT_EQ(f.Memo1->toPlainText(), U("今日无提醒"));
  EXPECT_FALSE(f.btnPrev->isEnabled());
  EXPECT_FALSE(f.btnNext->isEnabled());
}

// At start the day's window opens only when something is due, the setting is
// on and the operator holds right 101: a day without reminders or birthdays
// does not cover the main window with "今日无提醒".
TEST_F(RemindTest, AutoDayRemindOpensOnlyWhenSomethingIsDueWithTheSettingAndRight101) {
  const QDate monday(2026, 12, 14), tuesday(2026, 12, 15), friday(2026, 12, 18);
  // Asserted because every case below depends on 2026-12-14 falling on a Monday.
  ASSERT_EQ(monday.dayOfWeek(), 1);
  remind::SaveRemind(Weekly("pay the rent", {1}));
  Client("B1", "寿星", "阳历", "1990-12-18");
  QStringList shown;
  // Collects the memo text of each day window that would open, and returns 0 instead of running
  // it.
  ui::SetModalHook([&](QDialog* d) {
    auto* f = qobject_cast<TDayRemindFrm*>(d);
    EXPECT_TRUE(f);
    if (f) shown << f->Memo1->toPlainText();
    return 0;
  });
  const struct {
    QDate day;
    bool on;
    QStringList rights;
    QStringList shown;
  } cases[] = {
      {monday, true, {"101"}, {U("pay the rent")}},
      {friday, true, {"101"}, {U("会员：B1  寿星  今天生日(阳历)")}},
      {tuesday, true, {"101"}, {}},  // nothing due
      {monday, false, {"101"}, {}},
      {monday, true, {"102"}, {}},
  };
  for (const auto& c : cases) {
    shown.clear();
    SysSet().FbAutoDayRemind = c.on;
    app::Rights = c.rights;
    // Runs the start-up check for the case's day with no parent.
    AutoDayRemind(nullptr, c.day);
    EXPECT_EQ(shown, c.shown) << c.day.toString("yyyy-MM-dd").toStdString() << " " << c.on;
  }
}

TEST_F(RemindTest, EditorByKeysAndEditingFromTodaysList) {
  // Rights 108 to 110 enable add, edit and delete. The next test shows that 109 alone enables only
  // edit.
  app::Rights = {"108", "109", "110"};
  TRemindMngFrm list;
  // Add a weekly reminder for today's weekday through the editor.
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TEditRemindFrm*>(d);
    EXPECT_TRUE(e);
    if (!e) return 0;
    e->show();
    QTest::keyClicks(e->Memo1, "supplier visit");
    // Choosing the second type switches the editor to page 1, where today's weekday is ticked so
    // the reminder is due today.
    e->rbType[1]->setChecked(true);
    EXPECT_EQ(e->Pages->currentIndex(), 1);
    e->cbWeek[QDate::currentDate().dayOfWeek() - 1]->setChecked(true);
    fixture::SaveShot(*e, "remind_edit");
    e->BitBtn1->click();
    return e->result();
  });
  // The list reloads after adding and shows the new reminder.
  list.btnAddClick();
  ASSERT_EQ(list.DBGridEh1->RowCount(), 1);
  // A one-off three days ahead: listed in the full list, left out of today's.
  remind::TRemind other;
  other.Content = "not today";
  other.RDate = QDate::currentDate().addDays(3);
  remind::SaveRemind(other);
  list.LoadAll();
  EXPECT_EQ(list.DBGridEh1->RowCount(), 2);
  // Today's list holds whole rows: editing from it loads the reminder.
  list.btnTodayClick();
  ASSERT_EQ(list.DBGridEh1->RowCount(), 1);
  list.DBGridEh1->SetCurrentRow(0);
  // The editor opens on the chosen reminder with its content and type, and saves a result text.
  ui::SetModalHook([&](QDialog* d) {
    auto* e = qobject_cast<TEditRemindFrm*>(d);
    EXPECT_TRUE(e);
    if (!e) return 0;
    EXPECT_EQ(e->Memo1->toPlainText(), "supplier visit");
    EXPECT_TRUE(e->rbType[1]->isChecked());
    e->Memo2->setPlainText(U("已接待"));
    e->BitBtn1->click();
    return e->result();
  });
  list.btnEditClick();
  EXPECT_EQ(Str("select result from remind where content=:c", {"supplier visit"}), U("已接待"));
  EXPECT_EQ(list.DBGridEh1->RowCount(), 1);  // still today's list
  fixture::SaveShot(list, "remind_list");
  // Deleting asks; No keeps the row.
  Answer({false});
  list.btnDelClick();
  EXPECT_EQ(LastText(), U("是否确定删除您选择的提醒？"));
  EXPECT_EQ(Num("select count(*) from remind"), 2);
  Answer({true});
  list.btnDelClick();
  EXPECT_EQ(Num("select count(*) from remind"), 1);
  // The search binds its text: a quote finds nothing and breaks nothing.
  list.txtFind->setText("'%");
  list.btnQueryClick();
  EXPECT_EQ(list.DBGridEh1->RowCount(), 0);
  // Only "not today" is left after the deletion, and it contains "today". Return runs the same
  // query as the button.
  list.txtFind->setText("today");
  QTest::keyClick(list.txtFind, Qt::Key_Return);
  EXPECT_EQ(list.DBGridEh1->RowCount(), 1);
}

TEST_F(RemindTest, ListButtonsFollowRights108To110AndEmptyContentIsRefused) {
  // With right 109 alone, only Edit is enabled.
  app::Rights = {"109"};
  TRemindMngFrm list;
  EXPECT_FALSE(list.btnAdd->isEnabled());
  EXPECT_TRUE(list.btnEdit->isEnabled());
  EXPECT_FALSE(list.btnDel->isEnabled());
  // A fresh editor with empty content refuses to save and is not accepted.
  TEditRemindFrm e;
  e.BitBtn1->click();
  EXPECT_EQ(Texts(), QStringList{U("请填写提醒内容！")});
  EXPECT_NE(e.result(), QDialog::Accepted);
  // The yearly day follows its month.
  e.rbType[3]->setChecked(true);
  e.seYearMonth->setValue(2);
  EXPECT_EQ(e.seYearDay->maximum(), 29);
  e.seYearMonth->setValue(4);
  EXPECT_EQ(e.seYearDay->maximum(), 30);
}

}  // namespace
