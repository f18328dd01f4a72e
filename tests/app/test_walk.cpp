// A walk through the whole program: the main window on the demo shop with
// documents of several months and years, every page button and menu entry,
// and in every window that opens its query button once for every choice of
// its period list. Any message or error on the way fails the walk, named by
// the window, the choice and the text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QToolButton>

#include "app_env.h"
#include "main_frm.h"
#include "modal.h"
#include "period_picker.h"
#include "rpt_sum.h"
#include "tavi_fixture.h"

// The program's own list of its windows (app/register_windows.cpp).
void RegisterAllWindows();

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

class WalkTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    fixture::CopyReportTemplates(Home());
    ASSERT_NO_FATAL_FAILURE(AddHistory());
  }
  void TearDown() override {
    ui::SetModalHook({});
    TForm1::ExitHook = {};
    TaviDemoTest::TearDown();
  }

  // Documents of every kind on days of this month, the last one, this
  // year, the last one and an earlier one: the sales of a member partly on
  // credit and of the walk-in client, a return, a purchase and its return,
  // the stock changes, a stock-take, an opening stock, a collection, income
  // and expenses, a top-up, a gift exchanged for points and a log line.
  void AddHistory() {
    const QDate today = QDate::currentDate();
    const QList<QDate> days{today, QDate(today.year(), today.month(), 1), today.addMonths(-1),
                            QDate(today.year(), 1, 1), QDate(today.year() - 1, 6, 15), QDate(today.year() - 3, 3, 3)};
    const QString g1 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1");
    const QString g2 = Str("select GoodsID from GoodsDetailInfo order by GoodsID limit 1 offset 7");
    TDM& dm = DM();
    TTransGuard tr(dm);
    dm.Exec(U("insert into changegoodsinfo(goodsid,goodsname,gjianma,barcode,unit,inprice,curnum,cintegral) "
              "values('L01','保温杯','BWB','L01','个',20,10,100)"));
    int seq = 0;
    for (const QDate& d : days) {
      const QString day = d.toString("yyyy-MM-dd");
      auto doc = [&](const char* prefix, const char* type, const QString& csid, int flag, double total, double paid,
                     const QList<std::pair<QString, int>>& lines, const QList<std::pair<QString, double>>& pays) {
        const QString code = QString("%1%2%3").arg(prefix, d.toString("yyMMdd")).arg(++seq, 7, 10, QChar('0'));
        dm.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
                "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) values(:c,:d,:t,:cs,0,:m,0,:p,:p2,0,'','','000',:f)",
                {code, day + QString(" %1:00:00").arg(8 + seq % 12, 2, 10, QChar('0')), U(type), csid, total, paid, paid,
                 flag});
        for (const auto& l : lines)
          dm.Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney,Remark) "
                  "values(:c,:g,45,100,1,100,:n,:m,'')",
                  {code, l.first, l.second, 100 * l.second});
        for (const auto& p : pays)
          dm.Exec("insert into trans_money_list(transcode,paymode,paymoney) values(:c,:p,:m)", {code, p.first, p.second});
        return code;
      };
      const QString credit = doc("XS", "销售出库", "1001", -1, 300, 200, {{g1, 2}, {g2, 1}}, {{"PM001", 150}, {"PM002", 50}});
      doc("XS", "销售出库", "0000", -1, 100, 100, {{g2, 1}}, {{"PM003", 100}});
      doc("XT", "销售退货", "1001", 1, -100, -100, {{g1, -1}}, {{"PM001", -100}});
      doc("CG", "采购进货", "S001", 1, 500, 500, {{g1, 5}}, {{"PM001", 500}});
      doc("CT", "采购退货", "S001", -1, -100, -100, {{g1, -1}}, {{"PM001", -100}});
      doc("QT", "报损出库", "", -1, 0, 0, {{g2, -1}}, {});
      doc("PD", "库存盘点", "", 0, 0, 0, {{g1, 2}}, {});
      doc("QC", "期初库存", "", 0, 0, 0, {{g2, 3}}, {});
      // Part of the credit sale collected the same day.
      const QString hk = doc("HK", "回款单", "1001", -1, 50, 50, {}, {});
      dm.Exec("insert into dueinfo(duetype,transcode,csid,duedate,arrear,repay,operid) values(:t,:c,'1001',:d,50,0,'000')",
              {U("应收款"), credit, day + " 19:00:00"});
      dm.Exec("update transinfo set PaidMoney=PaidMoney+50 where Transcode=:c", {credit});
      Q_UNUSED(hk);
      dm.Exec("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(1,:d,0,80,'000','',:t)",
              {day + " 18:00:00", U("支出")});
      dm.Exec("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(3,:d,20,0,'000','',:t)",
              {day + " 18:30:00", U("收入")});
      dm.Exec("insert into ClientFillLog(ClientID,filltime,fillmoney,addmoney,Remark,operid,flag) "
              "values('1001',:d,100,10,'','000',0)",
              {day + " 11:00:00"});
      dm.Exec("insert into changegoodslog(goodsid,ClientID,changedate,cgintegral,cgnum,operid) "
              "values('L01','1001',:d,100,1,'000')",
              {day + " 12:00:00"});
      dm.Exec("insert into syslog(eventdate,eventtype,eventcontent,operid) values(:d,:t,'','000')",
              {day + " 07:00:00", U("登录系统")});
    }
    tr.Commit();
    // The report summaries kept by the triggers agree with the lines.
    ASSERT_EQ(rptsum::Check(dm), QStringList());
  }
};

// The "查询" button that belongs with a period list: of the window's query
// buttons, the one nearest to it in the window's tree of widgets.
QAbstractButton* QueryButtonOf(QWidget* picker, const QList<QAbstractButton*>& buttons) {
  QAbstractButton* best = nullptr;
  int bestDepth = -1;
  for (QAbstractButton* b : buttons) {
    int depth = 0;
    for (QWidget* w = picker; w; w = w->parentWidget(), ++depth)
      if (w->isAncestorOf(b)) break;
    if (!best || depth < bestDepth) {
      best = b;
      bestDepth = depth;
    }
  }
  return best;
}

TEST_F(WalkTest, EveryEntryOpensAndEveryPeriodQueriesWithoutAnError) {
  RegisterAllWindows();
  TForm1::ExitHook = [](QWidget*) { return false; };  // the walk never leaves
  TForm1 main;
  main.show();
  main.FormShow();

  QStringList failures;   // "entry | window | choice: text"
  QStringList visited;    // windows walked
  QString entry;          // the page button or menu entry being walked
  QString where;          // the window and choice being walked
  int depth = 0;
  int pressed = 0;        // query buttons pressed
  auto note = [&](const QString& what) { failures << entry + " | " + where + ": " + what; };
  // Entries whose answer is a note, not a window.
  const QStringList notes{U("辅助工具/短信群发")};
  auto run = [&](const std::function<void()>& f) {
    const int before = int(messages.size());
    try {
      f();
    } catch (const std::exception& e) {
      note(QString::fromUtf8("异常 ") + QString::fromUtf8(e.what()));
    }
    for (int i = before; i < int(messages.size()); ++i)
      if (!(notes.contains(entry) && depth == 0 && messages[i].kind == msg::Kind::Info)) note(messages[i].text);
  };
  ui::SetModalHook([&](QDialog* d) {
    const QString name = QString::fromLatin1(d->metaObject()->className()) + " " + d->windowTitle();
    if (depth > 0) {
      // A window opened by a query: not walked, only named.
      note(U("打开了窗口 ") + name);
      return int(QDialog::Rejected);
    }
    ++depth;
    visited << name;
    where = name + " / " + U("打开");
    run([&] {
      d->show();
      QApplication::processEvents();
    });
    QList<QAbstractButton*> queries;
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->text().remove('&').trimmed() == U("查询")) queries << b;
    const QList<TPeriodPicker*> pickers = d->findChildren<TPeriodPicker*>();
    for (TPeriodPicker* p : pickers) {
      QAbstractButton* b = QueryButtonOf(p, queries);
      if (!b) continue;
      queries.removeOne(b);
      for (int i = 0; i < p->ComboBox()->count(); ++i) {
        const QString choice = p->ComboBox()->itemText(i);
        where = name + " / " + choice;
        run([&] {
          p->SetPeriod(choice);
          b->click();
          QApplication::processEvents();
        });
        ++pressed;
      }
    }
    for (QAbstractButton* b : queries) {  // query buttons without a period
      where = name + " / " + U("查询");
      run([&] {
        b->click();
        QApplication::processEvents();
      });
      ++pressed;
    }
    d->hide();
    --depth;
    return int(QDialog::Rejected);
  });

  // Every page button, page by page.
  const QList<TFrameBase*> pages{main.SaleFrame1, main.StockFrame1,   main.StorageMngFrame1, main.StatFrame1,
                                 main.DailyMngFrame1, main.BaseSetFrame1, main.SysSetFrame1};
  int buttons = 0;
  for (int p = 0; p < pages.size(); ++p) {
    main.navButtons[p]->click();
    for (QToolButton* b : pages[p]->buttons) {
      entry = main.navButtons[p]->text() + "/" + b->text();
      where = U("主窗口");
      const int opened = int(visited.size());
      run([&] { b->click(); });
      if (visited.size() == opened) note(U("没有打开窗口"));
      ++buttons;
    }
  }
  // Every menu entry, except those that start another program or end this one.
  const QStringList outside{U("辅助工具/记事本"), U("辅助工具/计算器"), U("软件帮助/帮助....."), U("系统设置/退出系统")};
  int menus = 0;
  for (auto it = main.actions.cbegin(); it != main.actions.cend(); ++it) {
    if (outside.contains(it.key())) continue;
    entry = it.key();
    where = U("主窗口");
    run([&] { it.value()->trigger(); });
    ++menus;
  }
  ui::SetModalHook({});
  EXPECT_GT(buttons, 50);
  EXPECT_GT(menus, 50);
  EXPECT_GT(pressed, 100);
  qInfo("walked %d windows, pressed %d query buttons", int(visited.size()), pressed);
  EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures:\n" << failures.join('\n').toStdString();
}

}  // namespace
