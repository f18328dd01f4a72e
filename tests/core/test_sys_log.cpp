// The system log window: the period and operator filter, the export and emptying the log.
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include "app_env.h"
#include "data_grid.h"
#include "grid_export.h"
#include "modal.h"
#include "period_picker.h"
#include "sys_log_frm.h"
#include "tavi_fixture.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Empties syslog and adds two operators, one whose id 0% holds a LIKE wildcard, then seven
// entries: five today, among them one by 999, which has no operinfo row, and one at 23:59:59, plus
// one yesterday and one at tomorrow's midnight.
class SysLogTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    DM().Exec("delete from syslog");
    DM().Exec("insert into operinfo(operid,opername,psw,rights,isdef) values('001','收银员','','',0)");
    DM().Exec("insert into operinfo(operid,opername,psw,rights,isdef) values('0%','百分号','','',0)");
    today = QDate::currentDate();
    const QString t = DateText(today), y = DateText(today.addDays(-1));
    const QString rows[][3] = {
        {t + " 08:00:00", "000", "a"},  {t + " 09:30:00", "001", "b"},  {t + " 10:00:00", "999", "gone"},
        {t + " 23:59:59", "000", "c"},  {y + " 12:00:00", "000", "d"},  {t + " 11:00:00", "0%", "e"},
        {DateText(today.addDays(1)) + " 00:00:00", "000", "tomorrow"},
    };
    for (const auto& r : rows)
      DM().Exec("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:d,'操作员登录',:c,:o)",
                {r[0], r[2], r[1]});
  }
  // Clears the modal hook so a dialog answer set in one test cannot reach the next.
  void TearDown() override {
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Walks the result set to its end; a null set gives an empty string.
  static QString Contents(const PResultSet& rs) {
    QStringList out;
    for (; rs && !rs->Eof(); rs->Next()) out << rs->Str("eventcontent");
    return out.join(',');
  }
  static QString GridContents(const TDataGrid& g) {
    QStringList out;
    const int col = g.ColumnOf("eventcontent");
    for (int r = 0; r < g.RowCount(); ++r) out << g.CellText(r, col);
    return out.join(',');
  }
  QDate today;
};

TEST_F(SysLogTest, QueryByPeriodAndOperatorNewestFirst) {
  struct Case {
    int fromDays, toDays;
    const char* oper;
    const char* want;
  };
  // Entries come newest first; the entry by 999 never appears, and a range of today keeps 23:59:59
  // but not the next midnight.
  const Case cases[] = {
      {0, 0, "", "c,e,b,a"},          // today, every operator that still exists
      {-1, 0, "", "c,e,b,a,d"},       // yesterday included
      {0, 0, "000", "c,a"},           // one operator
      {0, 0, "0%", "e"},              // an id with a wildcard matches itself only
      {0, 0, "999", ""},              // an operator that no longer exists
      {1, 1, "", "tomorrow"},
      {0, -1, "", ""},                // from after to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Contents(syslogq::Query(today.addDays(c.fromDays), today.addDays(c.toDays), c.oper)), c.want);
  }
}

TEST_F(SysLogTest, WindowOpensOnTodayForAllOperators) {
  TSysLogFrm f;
  f.show();
  EXPECT_EQ(f.windowTitle(), U("系统日志"));
  EXPECT_EQ(f.Period->Period(), U("当天"));
  EXPECT_EQ(f.Period->FromDate(), today);
  EXPECT_EQ(f.Period->ToDate(), today);
  // The list holds the entry for all operators first, then 000, 001 and 0%, with each id as item
  // data.
  ASSERT_EQ(f.ComboBox4->count(), 4);
  EXPECT_EQ(f.ComboBox4->currentText(), U("全部"));
  EXPECT_EQ(f.ComboBox4->itemText(1), U("系统管理员"));
  EXPECT_EQ(f.ComboBox4->itemData(1).toString(), "000");
  QStringList titles;
  for (int c : f.DBGridEh1->VisibleColumns()) titles << f.DBGridEh1->Column(c).title;
  EXPECT_EQ(titles, (QStringList{U("日期时间"), U("事件类型"), U("事件内容"), U("操作员")}));
  EXPECT_EQ(GridContents(*f.DBGridEh1), "c,e,b,a");
  EXPECT_EQ(f.DBGridEh1->CellText(0, f.DBGridEh1->ColumnOf("opername")), U("系统管理员"));
  EXPECT_EQ(f.DBGridEh1->CellText(0, f.DBGridEh1->ColumnOf("eventdate")), DateText(today) + " 23:59:59");

  // Choosing a period only sets the pickers; "查询" runs the query.
  f.Period->SetPeriod(U("所有"));
  f.ComboBox4->setCurrentIndex(1);
  EXPECT_EQ(GridContents(*f.DBGridEh1), "c,e,b,a");
  f.btnQuery->click();
  // With 所有 and operator 000, the query spans every date, tomorrow included, newest first.
  EXPECT_EQ(GridContents(*f.DBGridEh1), "tomorrow,c,a,d");
}

TEST_F(SysLogTest, ClearingEmptiesTheWholeLogAndLeavesOneEntry) {
  TSysLogFrm f;
  f.show();
  // No: nothing happens.
  Answer({false});
  // Answer({false}) queued No for the confirmation, so this click deletes nothing; the question's
  // default button is No.
  f.btnClear->click();
  ASSERT_EQ(Texts(), QStringList{U("确定清空所有系统日志吗？")});
  EXPECT_FALSE(messages[0].defaultYes);
  EXPECT_EQ(Num("select count(*) from syslog"), 7);

  // An empty grid: nothing is deleted.
  f.Period->SetDates(today.addDays(-30), today.addDays(-20));
  f.btnQuery->click();
  ASSERT_EQ(f.DBGridEh1->RowCount(), 0);
  f.btnClear->click();
  EXPECT_EQ(Num("select count(*) from syslog"), 7);

  // Rows shown (one operator's only): every entry goes, one is written.
  f.Period->SetDates(today, today);
  f.ComboBox4->setCurrentIndex(2);  // 收银员
  f.btnQuery->click();
  ASSERT_EQ(GridContents(*f.DBGridEh1), "b");
  // The filter narrows only the rows shown: clearing deletes all seven entries and then writes one
  // entry under operator 000.
  f.btnClear->click();
  EXPECT_EQ(Num("select count(*) from syslog"), 1);
  EXPECT_EQ(Str("select eventtype from syslog"), U("清空日志"));
  EXPECT_EQ(Str("select eventcontent from syslog"), U("操作员【系统管理员】清空系统日志"));
  EXPECT_EQ(Str("select operid from syslog"), "000");
  // The reloaded grid: the filter on another operator shows nothing ...
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  // ... on the current operator, today, the one new entry.
  f.ComboBox4->setCurrentIndex(0);
  f.btnQuery->click();
  EXPECT_EQ(GridContents(*f.DBGridEh1), U("操作员【系统管理员】清空系统日志"));
}

TEST_F(SysLogTest, ExportWritesTheRowsShown) {
  TSysLogFrm f;
  f.show();
  const QString file = Home() + U("日志 导出");
  // The hook answers the file dialog: it picks the text filter and a name with a space and no
  // extension, and the export adds .txt.
  ui::SetModalHook([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    EXPECT_TRUE(fd);
    if (!fd) return int(QDialog::Rejected);
    fd->selectNameFilter(gridexport::Filters()[int(TExportType::Txt)]);
    fd->selectFile(file);
    return int(QDialog::Accepted);
  });
  f.btnExport->click();
  QFile out(file + ".txt");
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(out.readAll());
  EXPECT_TRUE(text.contains(U("事件内容")));
  // Cells are written between tabs; the entry by 999, never shown, must not be exported.
  for (const char* c : {"\tc\t", "\te\t", "\tb\t", "\ta\t"}) EXPECT_TRUE(text.contains(c)) << c;
  EXPECT_FALSE(text.contains("gone"));
}

}  // namespace
