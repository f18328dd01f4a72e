// The grid printout ("打印"), read back with pdftotext.
#include <gtest/gtest.h>

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data_grid.h"
#include "grid_print.h"
#include "modal.h"
#include "tavi_fixture.h"
#include "ui_helpers.h"

namespace {
// Converts UTF-8 literals to QString for the Chinese titles.
QString U(const char* s) { return QString::fromUtf8(s); }

// Parses the "Page size: W x H pts" line from PdfInfo's text. It returns an empty QSizeF when no
// such line is found, which makes the orientation checks fail.
QSizeF PdfPageSize(const QString& path) {
  const QRegularExpressionMatch m =
      QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(uitest::PdfInfo(path));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}
}  // namespace

class GridPrint : public TaviDemoTest {
 protected:
  QTemporaryDir out;
};

TEST_F(GridPrint, PrintsTitlePeriodRowsFooterAndPageNumbers) {
  TDataGrid g;
  g.AddColumn("StyleID", U("款号"), 80).FooterText(U("合计"));
  g.AddColumn("GoodsName", U("商品名称"), 160).FooterCount(U("合计：0条记录"));
  g.AddColumn("SalePrice1", U("售价"), 80).Format(U("￥0.00")).FooterSum();
  // The visible widths add up to 80 + 160 + 80 = 320, a narrow grid. The hidden CostPrice column
  // must not appear in print.
  g.AddColumn("CostPrice", U("成本价"), 80).Hidden();
  // Enough rows for several pages.
  g.SetData(RunSql("select T1.* from goodsinfo T1, goodsinfo T2 where T2.StyleID <= 'A003' order by T1.StyleID"));
  const int rows = g.RowCount();
  ASSERT_GT(rows, 100);
  TGridPrintOptions o;
  o.title = U("商品销售报表");
  o.dateFrom = "2009-01-01";
  o.dateTo = "2009-01-31";
  const QString pdf = out.path() + "/grid.pdf";
  QString err;
  ASSERT_TRUE(gridprint::PrintPdf(g, o, pdf, &err)) << err.toStdString();
  const QString text = uitest::PdfText(pdf);
  ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) read nothing";
  // The report title prints once per page, so its count is the page count.
  const int pages = text.count(U("商品销售报表"));  // once on every page, in its header
  EXPECT_GE(pages, 2);
  // The period line prints only once, above the grid on the first page.
  EXPECT_EQ(text.count(U("统计日期：2009-01-01至2009-01-31")), 1);  // above the grid
  EXPECT_EQ(text.count(U("商品名称")), pages);                       // column titles on every page
  const QString flat = QString(text).remove(' ');  // pdftotext drops spaces between Chinese words
  // With spaces removed, the first page reads 第1页共N页 and the last reads 第N页共N页, N being the page
  // count.
  EXPECT_TRUE(flat.contains(U("第1页共%1页").arg(pages)));
  EXPECT_TRUE(flat.contains(U("第%1页共%1页").arg(pages)));
  EXPECT_TRUE(text.contains(U("合计：%1条记录").arg(rows)));
  EXPECT_TRUE(text.contains(g.FooterText(2)));
  EXPECT_TRUE(text.contains(g.CellText(rows - 1, 1)));
  EXPECT_FALSE(text.contains(U("成本价")));  // hidden columns are not printed
  const QSizeF a4 = PdfPageSize(pdf);
  EXPECT_LT(a4.width(), a4.height());  // a narrow grid prints upright

  // A wide grid turns the page.
  for (int i = 0; i < 8; ++i) g.AddColumn("Remark", U("备注") + QString::number(i), 120);
  ASSERT_TRUE(gridprint::PrintPdf(g, o, out.path() + "/wide.pdf", &err));
  const QSizeF wide = PdfPageSize(out.path() + "/wide.pdf");
  EXPECT_GT(wide.width(), wide.height());
  EXPECT_TRUE(messages.empty());
}

TEST_F(GridPrint, PreviewAndFailures) {
  TDataGrid g;
  g.AddColumn("StyleID", U("款号"));
  g.SetData(RunSql("select * from goodsinfo"));
  int pages = -1;
  QString title;
  // The hook reads the preview's title and page count instead of showing it. updatePreview lays
  // out the pages before pageCount is read.
  ui::SetModalHook([&](QDialog* d) {
    title = d->windowTitle();
    if (auto* w = d->findChild<QPrintPreviewWidget*>()) {
      w->updatePreview();
      pages = w->pageCount();
    }
    return int(QDialog::Accepted);
  });
  g.PrintPreview(U("商品资料"), "2009-01-01", "2009-01-02");
  ui::SetModalHook({});
  EXPECT_EQ(title, U("商品资料"));
  EXPECT_GE(pages, 1);
  QString err;
  // Default options and a missing directory: PrintPdf fails with an error starting with "无法写入文件：".
  EXPECT_FALSE(gridprint::PrintPdf(g, {}, out.path() + "/no/dir/x.pdf", &err));
  EXPECT_TRUE(err.startsWith(U("无法写入文件：")));
  // An empty grid prints its titles and one page.
  g.SetData(nullptr);
  ASSERT_TRUE(gridprint::PrintPdf(g, {}, out.path() + "/empty.pdf", &err));
  EXPECT_TRUE(uitest::PdfText(out.path() + "/empty.pdf").remove(' ').contains(U("第1页共1页")));
}
