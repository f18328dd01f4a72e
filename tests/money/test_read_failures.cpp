// A database error where a window reads (a list, a report, an editor, the
// reminder windows, the gift articles) is shown in that window with the
// error's own text; the program goes on and the window answers again once
// the database is mended.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "card_frm.h"
#include "card_post.h"
#include "checkout_post.h"
#include "client_mng_frm.h"
#include "data_grid.h"
#include "edits.h"
#include "goods_edit_frm.h"
#include "period_picker.h"
#include "remind_frm.h"
#include "remind_ops.h"
#include "report_frm.h"
#include "stock_report_frm.h"
#include "supplier_frm.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

class ReadFailureTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    // A sale for the reports, a reminder due today, a gift article.
    const QString gid = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    TPosPostIn in;
    in.ClientID = "0000";
    in.TransCode = "XS";
    TPosLine l;
    l.GoodsID = gid;
    l.GoodsName = "x";
    l.SalePrice = l.RPrice = l.TotalMoney = Money::FromDouble(50);
    in.Lines = {l};
    in.TransMoney = in.Tendered = Money::FromDouble(50);
    in.Pays = {{QString("PM001"), U("现金"), Money::FromDouble(50)}};
    const TPosPostResult r = PostPosBill(in);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    remind::TRemind rm;
    rm.Content = U("盘点仓库");
    rm.RDate = QDate::currentDate();
    remindID = remind::SaveRemind(rm);
    QString focus;
    ASSERT_EQ(cards::SaveGiftArticle({"G1", U("雨伞"), "", U("把"), 100, 5}, true, &focus), QString());
    ClearMessages();
  }
  // One error message, the engine's own words about the table out of sight.
  void ExpectReadError(const QString& table) {
    ASSERT_EQ(messages.size(), 1u) << Texts().join('|').toStdString();
    EXPECT_EQ(messages[0].kind, msg::Kind::Error);
    EXPECT_EQ(messages[0].title, U("系统提示"));
    const QString t = messages[0].text;
    EXPECT_TRUE(t.contains(table, Qt::CaseInsensitive) &&
                (t.contains("no such table") || t.contains("does not exist")))
        << t.toStdString();
  }
  qint64 remindID = 0;
};

// Lists and reports: the query fails with its message, the rows shown before
// stay, and the same query shows rows once the table is back.
TEST_F(ReadFailureTest, ListsAndReportsShowTheErrorAndQueryAgainAfterwards) {
  struct Case {
    const char* window;
    const char* table;
    std::function<QWidget*()> open;
    std::function<void(QWidget*)> query;
    std::function<int(QWidget*)> rows;
  };
  const Case cases[] = {
      {"商品销售统计", "transdetail",
       [] {
         auto* w = new TSaleNoReportFrm(nullptr, 0);
         w->Period->SetPeriod(U("所有"));
         return w;
       },
       [](QWidget* w) { QTest::mouseClick(static_cast<TSaleNoReportFrm*>(w)->btnQuery, Qt::LeftButton); },
       [](QWidget* w) { return static_cast<TSaleNoReportFrm*>(w)->DBGridEh1->RowCount(); }},
      {"客户资料管理", "ClientInfo", [] { return new TClientMngFrm; },
       [](QWidget* w) { QTest::mouseClick(static_cast<TClientMngFrm*>(w)->btnFind, Qt::LeftButton); },
       [](QWidget* w) { return static_cast<TClientMngFrm*>(w)->DBGridEh1->RowCount(); }},
      {"供货商资料管理", "Supplierinfo", [] { return new TSupplierMngFrm; },
       [](QWidget* w) { static_cast<TSupplierMngFrm*>(w)->LoadData(); },
       [](QWidget* w) { return static_cast<TSupplierMngFrm*>(w)->DBGridEh1->RowCount(); }},
      {"当前库存统计", "GoodsDetailInfo", [] { return new TCurStorageReportFrm; },
       [](QWidget* w) { QTest::mouseClick(static_cast<TCurStorageReportFrm*>(w)->btnQuery, Qt::LeftButton); },
       [](QWidget* w) { return static_cast<TCurStorageReportFrm*>(w)->DBGridEh1->RowCount(); }},
      {"日常提醒", "remind", [] { return new TRemindMngFrm; },
       [](QWidget* w) { QTest::mouseClick(static_cast<TRemindMngFrm*>(w)->btnAll, Qt::LeftButton); },
       [](QWidget* w) { return static_cast<TRemindMngFrm*>(w)->DBGridEh1->RowCount(); }},
      {"兑换商品设置", "changegoodsinfo", [] { return new TChgGoodsMngFrm; },
       [](QWidget* w) { static_cast<TChgGoodsMngFrm*>(w)->LoadData(QString()); },
       [](QWidget* w) { return static_cast<TChgGoodsMngFrm*>(w)->DBGridEh1->RowCount(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    std::unique_ptr<QWidget> w(c.open());
    w->show();
    c.query(w.get());
    ASSERT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
    const int before = c.rows(w.get());
    ASSERT_GT(before, 0);
    fixture::FailReads(c.table);
    c.query(w.get());
    ExpectReadError(c.table);
    // Still open; what it showed stays on screen.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(c.rows(w.get()), before);
    fixture::StopFailingReads(c.table);
    ClearMessages();
    c.query(w.get());
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
    EXPECT_EQ(c.rows(w.get()), before);
  }
}

// Editors: a record that cannot be read is said, and cannot be saved over
// (only 取消 is left); opened again after the mend it is read and saved.
TEST_F(ReadFailureTest, EditorsThatCannotReadTheirRecordSayItAndSaveNothing) {
  const QString client = Str("select ClientID from ClientInfo where IsDef=0 order by ClientID limit 1");
  const QString style = Str("select StyleID from GoodsInfo order by StyleID limit 1");
  struct Case {
    const char* window;
    const char* table;
    std::function<QDialog*()> open;
    std::function<QPushButton*(QDialog*)> save;
    std::function<QString(QDialog*)> shown;  // a field read from the record
  };
  const Case cases[] = {
      {"客户资料编辑", "ClientInfo", [&] { return new TEditClientInfoFrm(1, client); },
       [](QDialog* d) { return static_cast<TEditClientInfoFrm*>(d)->btnSave; },
       [](QDialog* d) { return static_cast<TEditClientInfoFrm*>(d)->txtClient->text(); }},
      {"商品资料编辑", "GoodsInfo", [&] { return new TGoodsEditFrm(nullptr, 1, style); },
       [](QDialog* d) { return static_cast<TGoodsEditFrm*>(d)->BitBtn1; },
       [](QDialog* d) { return static_cast<TGoodsEditFrm*>(d)->txtGoods->text(); }},
      {"提醒编辑", "remind", [&] { return new TEditRemindFrm(nullptr, 1, remindID); },
       [](QDialog* d) { return static_cast<TEditRemindFrm*>(d)->BitBtn1; },
       [](QDialog* d) { return static_cast<TEditRemindFrm*>(d)->Memo1->toPlainText(); }},
      {"兑换商品编辑", "changegoodsinfo", [] { return new TedtChgGoodsFrm(nullptr, 1, "G1", nullptr); },
       [](QDialog* d) { return static_cast<TedtChgGoodsFrm*>(d)->BitBtn1; },
       [](QDialog* d) { return static_cast<TedtChgGoodsFrm*>(d)->edtName->text(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    fixture::FailReads(c.table);
    {
      std::unique_ptr<QDialog> d(c.open());
      d->show();
      ExpectReadError(c.table);
      EXPECT_FALSE(c.save(d.get())->isEnabled());
      EXPECT_EQ(c.shown(d.get()), QString());
      // 取消 (Esc) still closes it.
      QTest::keyClick(d.get(), Qt::Key_Escape);
      EXPECT_FALSE(d->isVisible());
      EXPECT_EQ(d->result(), QDialog::Rejected);
    }
    fixture::StopFailingReads(c.table);
    ClearMessages();
    std::unique_ptr<QDialog> d(c.open());
    d->show();
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
    EXPECT_TRUE(c.save(d.get())->isEnabled());
    EXPECT_FALSE(c.shown(d.get()).isEmpty());
  }
}

// The day's reminders: the message, then the window shows there is nothing
// and closes; the next start shows the reminder.
TEST_F(ReadFailureTest, TheDaysRemindersSayWhatFailedAndStillClose) {
  fixture::FailReads("remind");
  {
    TDayRemindFrm f(nullptr, QDate::currentDate());
    f.show();
    ExpectReadError("remind");
    EXPECT_EQ(f.Memo1->toPlainText(), U("今日无提醒"));
    QTest::mouseClick(f.btnClose, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Accepted);
  }
  fixture::StopFailingReads("remind");
  ClearMessages();
  TDayRemindFrm f(nullptr, QDate::currentDate());
  EXPECT_TRUE(Texts().isEmpty());
  EXPECT_EQ(f.Memo1->toPlainText(), U("盘点仓库"));
}
