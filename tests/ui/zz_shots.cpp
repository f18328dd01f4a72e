// Scratch: renders widgets to PNG for a look (not committed).
#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QVBoxLayout>
#include <QFont>
#include "tavi_fixture.h"
#include "data_grid.h"
#include "edits.h"

// Fixture for picture tests; both tests skip unless TAVI_SHOTS names an output directory.
class Shots : public TaviDemoTest {};

TEST_F(Shots, Grid) {
  if (qEnvironmentVariableIsEmpty("TAVI_SHOTS")) GTEST_SKIP();
  // The application font is set before any widget is built, so the grid and the edits render their
  // Chinese text in that family if it is installed.
  QFont f = qApp->font(); f.setFamilies({"WenQuanYi Micro Hei"}); qApp->setFont(f);
  const QString dir = qEnvironmentVariable("TAVI_SHOTS");
  TDataGrid g;
  g.resize(700, 300);
  g.AddColumn("StyleID", "款号", 80).FooterText("合计");
  g.AddColumn("GoodsName", "商品名称", 140).FooterCount("共：0个记录");
  g.AddColumn("SalePrice1", "价格|售价1", 80).Format("￥0.00").FooterSum();
  g.AddColumn("SalePrice2", "价格|售价2", 80).Format("￥0.00").FooterSum();
  g.AddColumn("CostPrice", "成本价", 80).Format("0.00");
  g.AddColumn("Unit", "单位", 60).Merge();
  g.AddColumn("Remark", "备注", 200);
  g.SetData(RunSql("select * from goodsinfo order by styleid"));
  g.SetFrozenCols(2);
  g.SetRowColorRule("GoodsName", "裤");
  g.SetCurrentRow(3);
  g.show();
  // processEvents lets layout and painting finish before grab captures the widget.
  QApplication::processEvents();
  g.grab().save(dir + "/grid.png");

  g.SortBy(2, Qt::DescendingOrder);
  QApplication::processEvents();
  g.grab().save(dir + "/grid_sorted.png");

  QWidget w; auto* fl = new QFormLayout(&w);
  auto* n = new TNumEdit(&w, 2); n->SetValue(12.5);
  auto* c = new TCurrencyEdit(&w); c->SetValue(Money::FromDouble(1234.5678));
  auto* l = new TLabeledEdit(QString::fromUtf8("客户名称："), &w); l->setText("张三");
  auto* b = new TButtonEdit(&w); b->setText("1001");
  fl->addRow("TNumEdit", n); fl->addRow("TCurrencyEdit", c); fl->addRow(l->EditLabel(), l); fl->addRow("TButtonEdit", b);
  w.resize(320, 160); w.show(); QApplication::processEvents();
  // Focus is set after showing, so the picture shows the number edit in its focused state.
  n->setFocus(); QApplication::processEvents();
  w.grab().save(dir + "/edits.png");
}

#include "report.h"
#include "report_design_frm.h"
#include <QDir>
TEST_F(Shots, Reports) {
  if (qEnvironmentVariableIsEmpty("TAVI_SHOTS")) GTEST_SKIP();
  const QString dir = qEnvironmentVariable("TAVI_SHOTS");
  // Each template gets its own sample rows and variables before loading. Page 0 is saved as a
  // picture and the whole report as a PDF, and the result of the export is not checked.
  for (const char* n : {"Pos581", "Pos582", "Pos761", "Pos762", "SaleIO", "StockIO", "BillListRpt"}) {
    TReport r;
    TMemTable t;
    report::FillSample(n, &t);
    r.SetDataSet(&t);
    r.SetVariables(report::SampleVariables(n));
    ASSERT_TRUE(r.LoadFromFile(QString(TAVI_BIN_DIR) + "/report/" + n + ".html")) << r.ErrorText().toStdString();
    r.RenderPage(0, 150).save(dir + "/" + n + ".png");
    r.ExportPdf(dir + "/" + n + ".pdf");
  }
  // Opens the designer on the build's own Pos582 file, not on a copy; nothing is edited or saved
  // here.
  TReportDesignFrm f(nullptr, QString(TAVI_BIN_DIR) + "/report/Pos582.html");
  f.show(); QApplication::processEvents(); f.RefreshPreview(); QApplication::processEvents();
  f.grab().save(dir + "/designer.png");
}
