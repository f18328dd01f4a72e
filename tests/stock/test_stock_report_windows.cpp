// The stock reports and the stock change type windows, driven through their
// controls and handlers.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app_env.h"
#include "data_grid.h"
#include "mem_table.h"
#include "modal.h"
#include "period_picker.h"
#include "post_test_util.h"
#include "print_qstring.h"
#include "shots.h"
#include "stock_change_post.h"
#include "stock_change_type_frm.h"
#include "stock_goods_util.h"
#include "stock_query.h"
#include "stock_report_frm.h"
#include "stock_take_post.h"
#include "stock_windows.h"
#include "tavi_fixture.h"
#include "tree_fill.h"
#include "window_registry.h"

using stocktest::AddVariant;
using stocktest::StockOf;

namespace {
// Reads one field for every loaded row in view order, so the comparisons check the order as well.
QStringList Column(TDataGrid* g, const QString& field) {
  QStringList out;
  for (int v = 0; v < g->RowCount(); ++v) out << g->CellText(v, g->ColumnOf(field));
  return out;
}
}  // namespace

class StockReportTest : public TaviTest {
 protected:
  // R1 is at its lower limit, R2 is sold out with an upper limit of 5, R3 is below zero, and R%
  // has a percent sign in its code. The type names hold a quote, a percent sign and an underscore,
  // so searches must treat them as literal text.
  void SetUp() override {
    TaviTest::SetUp();
    //            style  code    stock cost  min max  category
    AddVariant("R1", "R1BM", 5, 10, 5, 0, "001001");
    AddVariant("R2", "R2BM", 0, 20, 0, 5, "001002");
    AddVariant("R3", "R3BM", -2, 30, 0, 0, "002");
    AddVariant("R%", "R%BM", 8, 1, 0, 8, "001002");
    DM().Exec(QString::fromUtf8("insert into goodscategory(categoryid,category,parentid) values"
                                "('001','上装','0'),('001001','衬衫','001'),('001002','T恤','001'),('002','下装','0')"));
    DM().Exec(QString::fromUtf8("insert into storagechangetype(categoryid,category,inout) values"
                                "('qtct01','A''B','出库'),('qtct02','10%损耗','出库'),('qtct03','A_B','入库')"));
  }
  // Clears the modal hook so that a hook from one test cannot answer dialogs in later tests.
  void TearDown() override {
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Posts with today's date so the document falls in the default period of the report windows. The
  // line is priced at 1, so its money equals the count.
  QString Change(const QString& type, const QString& gid, qlonglong n) {
    stock::TStockChangeDoc d;
    d.Date = QDate::currentDate();
    d.TypeCode = type;
    d.OperID = "000";
    d.Lines = {{gid, Money::FromInt(1), n, Money::FromInt(n)}};
    return stock::PostStockChange(d);
  }
};

TEST_F(StockReportTest, EveryWindowIsReachableByItsClassName) {
  RegisterStockWindows();
  for (const char* cls : {"TStoragePDFrm", "TAllPDFrm", "TStorageChangeTypeFrm", "TCurStorageReportFrm",
                          "TStorageWorningFrm", "TQtKcBdRptFrm", "TQTStorageBDFrm"})
    EXPECT_TRUE(IsWindowRegistered(cls)) << cls;
}

TEST_F(StockReportTest, CurrentStockFiltersAndSums) {
  TCurStorageReportFrm f;
  TDataGrid* g = f.DBGridEh1;
  // Rows are ordered by code. The stock footer is 5 + 0 - 2 + 8 = 11.
  EXPECT_EQ(Column(g, "GoodsID"), QStringList({"R%BM", "R1BM", "R2BM", "R3BM"}));
  EXPECT_EQ(g->FooterText(g->ColumnOf("CurStorageCount")), "11");
  EXPECT_EQ(g->FooterText(g->ColumnOf("summoney")), U("-￥2.00"));  // 8 + 50 + 0 - 60
  EXPECT_EQ(g->FooterText(g->ColumnOf("sumTagmoney")), U("￥1100.00"));
  const struct {
    int filter;
    const char* text;
    bool exact;
    QStringList rows;
  } cases[] = {
      {1, "", false, {"R%BM", "R1BM"}},
      {2, "", false, {"R2BM"}},
      {3, "", false, {"R3BM"}},
      {0, "%", false, {"R%BM"}},        // a typed "%" is itself
      {0, "R1BM", true, {"R1BM"}},
      {0, "R1", true, {"R1BM"}},        // exact: the style number itself
      {0, "1B", true, {}},
      {0, "1B", false, {"R1BM"}},
  };
  for (const auto& c : cases) {
    f.cbStock->setCurrentIndex(c.filter);
    f.chkExact->setChecked(c.exact);
    f.txtFind->setText(U(c.text));
    f.QueryData();
    EXPECT_EQ(Column(g, "GoodsID"), c.rows) << c.text << " " << c.filter;
  }
  // A category node: that category and those below it.
  f.cbStock->setCurrentIndex(0);
  f.chkExact->setChecked(false);
  f.txtFind->clear();
  // A category node takes in its child categories, so 002 (R3) is left out.
  f.TV1Click(FindNode(f.TV1, "001"));
  EXPECT_EQ(Column(g, "GoodsID"), QStringList({"R%BM", "R1BM", "R2BM"}));
  // Typing searches every category again.
  QTest::keyClicks(f.txtFind, "R");
  EXPECT_EQ(g->RowCount(), 4);
  fixture::SaveShot(f, "cur_storage");
}

// The printout of the current stock, printed from its preview and read back:
// its title and the moment it was printed.
TEST_F(StockReportTest, CurrentStockPrintoutCarriesThePrintTime) {
  TCurStorageReportFrm f;
  f.show();
  ASSERT_TRUE(f.btnPrint->isEnabled());
  QTemporaryDir dir;
  const QString pdf = dir.path() + "/stock.pdf";
  // Catches the preview dialog, points its printer at a PDF file, prints through the preview
  // widget and reports Accepted, so no real dialog waits.
  ui::SetModalHook([&](QDialog* d) {
    auto* dlg = qobject_cast<QPrintPreviewDialog*>(d);
    auto* preview = d->findChild<QPrintPreviewWidget*>();
    EXPECT_TRUE(dlg && preview);
    if (!dlg || !preview) return int(QDialog::Rejected);
    dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
    dlg->printer()->setOutputFileName(pdf);
    preview->print();
    return int(QDialog::Accepted);
  });
  const QDateTime before = QDateTime::currentDateTime();
  QTest::mouseClick(f.btnPrint, Qt::LeftButton);
  const QDateTime after = QDateTime::currentDateTime();
  ui::SetModalHook({});
  // No message may be shown while printing.
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join('\n').toStdString();
  QProcess p;
  // The PDF is turned back into text with the external pdftotext tool, written to standard output.
  p.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains(U("当前库存统计"))) << text.toStdString();
  const QRegularExpressionMatch m =
      QRegularExpression(U("打印时间：(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})")).match(text);
  ASSERT_TRUE(m.hasMatch()) << text.toStdString();
  const QDateTime printed = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
  // The printed time has whole seconds while `before` has milliseconds, so one second is allowed
  // below it.
  EXPECT_GE(printed, before.addSecs(-1));
  EXPECT_LE(printed, after);
  EXPECT_TRUE(text.contains("R1BM"));
}

TEST_F(StockReportTest, StoppingSelectedVariantsNeedsTheGoodsRight) {
  TCurStorageReportFrm f;
  TDataGrid* g = f.DBGridEh1;
  QItemSelectionModel* sel = g->View()->selectionModel();
  auto select = [&](std::initializer_list<int> viewRows) {
    sel->clearSelection();
    for (int v : viewRows)
      sel->select(g->View()->model()->index(v, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // In view order rows 1 and 2 are R1BM and R2BM.
  select({1, 2});
  EXPECT_EQ(f.SelectedGoods(), QStringList({"R1BM", "R2BM"}));
  // The confirmation is answered no, so nothing is stopped.
  Answer({false});
  f.StopSelected();
  EXPECT_EQ(Texts(), QStringList{U("确定要停用选择的商品记录吗？")});
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where IsStop=1"), 0);
  ClearMessages();
  // Called again, with no answer of no queued, it stops both variants.
  f.StopSelected();
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where IsStop=1 and GoodsID in ('R1BM','R2BM')"), 2);
  // Stopped variants drop out of the current stock list.
  EXPECT_EQ(Column(g, "GoodsID"), QStringList({"R%BM", "R3BM"}));
  // Stopped variants stay in the warnings (R1 at its limit, R2 and R3 sold out).
  EXPECT_EQ(stock::WarningRows(stock::TWarnKind::Low, "", "")->RecordCount(), 3);

  // Without the right to change goods: refused with a message, nothing stopped.
  app::Rights.removeAll("601");
  TCurStorageReportFrm f2;
  EXPECT_FALSE(f2.actStop->isEnabled());
  f2.DBGridEh1->View()->selectAll();
  ClearMessages();
  f2.StopSelected();
  EXPECT_EQ(Texts(), QStringList{U("对不起，您没有停用商品的权限！")});
  EXPECT_EQ(Num("select count(*) from GoodsDetailInfo where IsStop=1"), 2);
}

TEST_F(StockReportTest, WarningsListSoldOutGoodsAndNoUpperLimitOfZero) {
  TStorageWorningFrm f;
  TDataGrid* g = f.DBGridEh1;
  // Lower limits, 0 compared like any other: R1 (5 <= 5), R2 sold out
  // (0 <= 0) and R3 sold below zero (-2 <= 0); R% (8 > 0) is not listed.
  EXPECT_EQ(Column(g, "GoodsID"), QStringList({"R1BM", "R2BM", "R3BM"}));
  // The limit column shows the limit that applies, with one decimal.
  EXPECT_EQ(Column(g, "yjsl"), QStringList({"5.0", "0.0", "0.0"}));
  EXPECT_EQ(g->Column(g->ColumnOf("yjsl")).title, U("库存信息|库存下限"));
  f.cbType->setCurrentIndex(1);
  EXPECT_EQ(g->Column(g->ColumnOf("yjsl")).title, U("库存信息|库存上限"));
  EXPECT_EQ(g->RowCount(), 3);  // rows change at the next query
  f.QueryData();
  // Upper limits: R%BM (8 >= 8); R2 (0 < 5) no; R1 and R3 have none (an
  // upper limit of 0 means no upper limit).
  EXPECT_EQ(Column(g, "GoodsID"), QStringList{"R%BM"});
  EXPECT_EQ(Column(g, "yjsl"), QStringList{"8.0"});
  // R2 now reaches its upper limit of 5.
  DM().Exec("update GoodsDetailInfo set CurStorageCount=5 where GoodsID='R2BM'");
  f.TV1Click(FindNode(f.TV1, "001002"));
  EXPECT_EQ(Column(g, "GoodsID"), QStringList({"R%BM", "R2BM"}));
  f.TV1Click(FindNode(f.TV1, "001"));  // that category only, not those below it
  EXPECT_EQ(g->RowCount(), 0);
  // Setting the text runs the query again and ignores the category node: R%BM is found even though
  // node 001 alone listed nothing.
  f.txtFind->setText("%");
  EXPECT_EQ(Column(g, "GoodsID"), QStringList{"R%BM"});
  fixture::SaveShot(f, "storage_warning");
}

TEST_F(StockReportTest, DocumentsByKindTypeAndOperator) {
  // The stock take and the three changes, one for each type.
  const QString pd = stock::PostStockTake({{"R1BM", 10, 5, 4}}, "000").TransCode;
  const QString ab = Change("qtct01", "R1BM", -1);
  const QString pct = Change("qtct02", "R1BM", -1);
  const QString und = Change("qtct03", "R1BM", 2);
  // A sale of today and an opening stock of another operator.
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,OperID,InOutFlag) values"
            "('XS2601010000001',:d,'销售出库','',5,'000',-1),('QC2601010010001',:d,'期初库存','',5,'001',1)",
            {NowText(), NowText()});
  TQtKcBdRptFrm f;
  TDataGrid* g = f.DBGridEh1;
  QStringList all = Column(g, "Transcode");
  all.sort();
  // Five of the six documents are listed; the sale is not.
  EXPECT_EQ(all, QStringList({pd, "QC2601010010001", ab, pct, und}));
  const struct {
    int type;
    QStringList rows;
  } cases[] = {
      {1, {"QC2601010010001"}},
      {2, {pd}},
      {3, {ab, pct, und}},
      {4, {ab}},   // "A'B"
      {5, {pct}},  // "10%损耗"
      {6, {und}},  // "A_B"
  };
  for (const auto& c : cases) {
    f.cbType->setCurrentIndex(c.type);
    f.QueryData();
    EXPECT_EQ(Column(g, "Transcode"), c.rows) << f.cbType->currentText().toStdString();
  }
  f.cbType->setCurrentIndex(0);
  f.cbOper->setCurrentIndex(f.cbOper->findData("000"));
  f.QueryData();
  // Operator 000 drops the opening stock posted by 001.
  EXPECT_EQ(g->RowCount(), 4);
  // The lines of the current document.
  g->SetCurrentRow(0);
  // The lower grid shows the lines of whichever document row is current.
  EXPECT_EQ(Column(f.DBGridEh2, "GoodsID"), QStringList{"R1BM"});
  EXPECT_EQ(Column(f.DBGridEh2, "num"), QStringList{"-1"});
  fixture::SaveShot(f, "stock_docs");
  // Another period shows none of them.
  f.Period->SetDates(QDate(2020, 1, 1), QDate(2020, 1, 31));
  f.QueryData();
  EXPECT_EQ(g->RowCount(), 0);
  // The lines grid is cleared too when no document is left.
  EXPECT_EQ(f.DBGridEh2->RowCount(), 0);
}

TEST_F(StockReportTest, DeletingADocumentReversesItsStockWithAReason) {
  const QString doc = Change("qtct01", "R1BM", -3);
  // 5 - 3 = 2.
  EXPECT_EQ(StockOf("R1BM"), 2);
  TQtKcBdRptFrm f;
  ASSERT_EQ(f.DBGridEh1->RowCount(), 1);
  // Without the right to delete documents.
  app::Rights.removeAll("709");
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList{U("对不起，您没有删除单据的权限！")});
  app::Rights << "709";
  // Asked, then no reason given.
  ClearMessages();
  ui::SetModalHook([](QDialog* d) {
    auto* r = qobject_cast<TDelReasonFrm*>(d);
    if (!r) return 0;
    r->btnOk->click();  // empty: refused, stays open
    // The hook reports the dialog as rejected, so the deletion is dropped and the stock stays at
    // 2.
    return 0;
  });
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList({U("确定要删除单据【") + doc + U("】吗？"), U("没有填写删除原因，不能删除！")}));
  EXPECT_EQ(StockOf("R1BM"), 2);
  ClearMessages();
  ui::SetModalHook([](QDialog* d) {
    auto* r = qobject_cast<TDelReasonFrm*>(d);
    if (!r) return 0;
    r->txtReason->setText(U("录入错误"));
    r->btnOk->click();
    // Returns the dialog's own result, which is accepted once a reason is filled in.
    return r->result();
  });
  f.btnDelClick();
  EXPECT_EQ(Texts(), QStringList({U("确定要删除单据【") + doc + U("】吗？"), U("单据删除完成！")}));
  // Deleting the document adds the 3 back to the stock and removes its header. It leaves one log
  // entry that names the document, and the list is refreshed.
  EXPECT_EQ(StockOf("R1BM"), 5);
  EXPECT_EQ(Num("select count(*) from transinfo"), 0);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t and eventcontent like :c", {U("删除单据"), "%" + doc + "%"}), 1);
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
}

TEST_F(StockReportTest, RightsOfTheReportButtonsApplyWhenTheyOpen) {
  // With both rights removed, export and delete are disabled while a window is built; print does
  // not depend on either.
  app::Rights.removeAll("219");
  app::Rights.removeAll("222");
  TQtKcBdRptFrm f;
  EXPECT_FALSE(f.btnExport->isEnabled());
  EXPECT_FALSE(f.btnDel->isEnabled());
  EXPECT_TRUE(f.btnPrint->isEnabled());
  TStorageWorningFrm w;
  EXPECT_FALSE(w.btnExport->isEnabled());
  EXPECT_TRUE(w.btnPrint->isEnabled());
}

// ---------------------------------------------------------------- types

TEST_F(StockReportTest, TypeEditorAddsAndRefusesAndListDeletes) {
  TStorageChangeTypeFrm list;
  EXPECT_EQ(list.DBGridEh1->RowCount(), 3);
  {
    // Built with 0 the editor adds a new type; built with 1 and a code it edits that type. Its
    // direction starts on the first entry.
    TEditStgCngTpFrm e(&list, 0);
    e.FParentFrm = &list;
    EXPECT_EQ(e.ComboBox1->currentText(), U("出库"));
    const struct {
      const char* name;
      const char* message;
    } steps[] = {{"", "请填写类别名称！"}, {"A'B", "此类别名称已经存在，请更换！"},
                 {"销售赠送", "类别名称不能包含“销售”或“采购”！"}, {"盘亏", ""}};
    for (const auto& s : steps) {
      ClearMessages();
      e.Edit1->setText(U(s.name));
      e.BitBtn1Click();
      // Each click shows exactly one message, or none when the type is saved.
      EXPECT_EQ(Texts(), s.message[0] ? QStringList{U(s.message)} : QStringList()) << s.name;
    }
    // A save clears the name box so the next type can be typed.
    EXPECT_TRUE(e.Edit1->text().isEmpty());  // ready for the next type
    fixture::SaveShot(e, "change_type_edit");
  }
  // The list was refreshed through FParentFrm. The new type took the next code after qtct03.
  EXPECT_EQ(list.DBGridEh1->RowCount(), 4);
  EXPECT_EQ(Str("select categoryid from storagechangetype where category=:c", {U("盘亏")}), "qtct04");
  // In use: cannot be deleted; an unused one can.
  Change("qtct01", "R1BM", -1);
  // Row 0 is qtct01, which the document just posted now uses.
  list.DBGridEh1->SetCurrentRow(0);
  ClearMessages();
  list.btnDelClick();
  EXPECT_EQ(Texts(), QStringList({U("确定要删除吗？"), U("此类型已发生业务，不能删除！")}));
  // The new type is found by its code, not by its position in the list.
  for (int r = 0; r < list.DBGridEh1->RowCount(); ++r)
    if (list.DBGridEh1->DataSet()->Str(r, "categoryid") == "qtct04") list.DBGridEh1->SetCurrentRow(r);
  ClearMessages();
  list.btnDelClick();
  // Only the confirmation is shown, so qtct04 was deleted.
  EXPECT_EQ(Texts(), QStringList{U("确定要删除吗？")});
  EXPECT_EQ(list.DBGridEh1->RowCount(), 3);
  fixture::SaveShot(list, "change_types");
  // Editing a type in use keeps its name.
  TEditStgCngTpFrm e(&list, 1, "qtct01");
  EXPECT_EQ(e.Edit1->text(), U("A'B"));
  e.Edit1->setText(U("报废"));
  ClearMessages();
  e.BitBtn1Click();
  // A type in use cannot be renamed from the editor either.
  EXPECT_EQ(Texts(), QStringList{U("此类型已发生业务，不能修改！")});
}

// ---------------------------------------------------------------- large reports

TEST_F(StockReportTest, LargeReportsShowAPartAndFootAllRows) {
  {
    TTransGuard tr;
    // Adds 2500 variants with stock 1, cost 2 and upper limit 1 inside one transaction that is
    // committed once.
    for (int i = 0; i < 2500; ++i)
      AddVariant(QString("L%1").arg(i, 5, 10, QChar('0')), QString("L%1BM").arg(i, 5, 10, QChar('0')), 1, 2, 0, 1);
    tr.Commit();
  }
  TCurStorageReportFrm f;
  TDataGrid* g = f.DBGridEh1;
  // The grid first loads 2000 rows, but the footers count all 2504. The stock footer is 2500 + 11.
  EXPECT_EQ(g->RowCount(), 2000);
  EXPECT_EQ(g->FooterText(g->ColumnOf("GoodsName")), U("2504个品种"));
  EXPECT_EQ(g->FooterText(g->ColumnOf("CurStorageCount")), "2511");  // 2500 + 11
  EXPECT_EQ(g->FooterText(g->ColumnOf("summoney")), U("￥4998.00"));  // 5000 - 2
  // Scrolling to the end fetches the rest, in the same order.
  f.resize(1000, 600);
  f.show();
  QScrollBar* bar = g->View()->verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_EQ(g->RowCount(), 2504);
  // The rest is fetched in code order, so R3BM, sorting after every L code, comes last.
  EXPECT_EQ(g->CellText(2503, g->ColumnOf("GoodsID")), "R3BM");
  // A sort sees every row.
  f.QueryData();
  EXPECT_EQ(g->RowCount(), 2000);
  QTest::mousePress(g->View()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(g->View()->horizontalHeader()->sectionViewportPosition(g->ColumnOf("GoodsID")) + 5, 5));
  // Clicking a header to sort first loads all 2504 rows.
  EXPECT_EQ(g->RowCount(), 2504);

  TStorageWorningFrm w;
  w.cbType->setCurrentIndex(1);
  w.QueryData();
  // Each L variant sits at its upper limit of 1, so 2500 of them plus R%BM makes 2501. Their stock
  // is 2500 + 8 = 2508.
  EXPECT_EQ(w.DBGridEh1->RowCount(), 2000);
  EXPECT_EQ(w.DBGridEh1->FooterText(w.DBGridEh1->ColumnOf("GoodsName")), U("2501个品种"));
  EXPECT_EQ(w.DBGridEh1->FooterText(w.DBGridEh1->ColumnOf("CurStorageCount")), "2508.0");
}
