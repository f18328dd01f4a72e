// Goods labels: the symbology of a code, and a label sheet whose PDF an
// independent reader decodes back to the goods' barcodes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "goods_label.h"
#include "mem_table.h"
#include "report.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Runs a program; its standard output, or empty text (and a failure) when it
// cannot run.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) {
    ADD_FAILURE() << program.toStdString() << " did not finish";
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The codes zbarimg finds on the pages of a PDF, as "TYPE:code", sorted.
// zbar reports equal symbols of one picture once, so each page is cut into
// its label cells first: bands of rows between white rows, and in each band
// the columns of the sheet (`columns` of `pitch` pixels at 96 dpi from the
// left margin of `marginMm`).
QStringList DecodePdf(const QString& pdf, const QString& dir, int columns, int pitch, double marginMm) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty() || QStandardPaths::findExecutable("zbarimg").isEmpty()) {
    ADD_FAILURE() << "pdftoppm and zbarimg are needed (scripts/install-deps.sh)";
    return {};
  }
  const int dpi = 300;
  RunTool("pdftoppm", {"-r", QString::number(dpi), "-png", pdf, dir + "page"});
  QStringList tiles;
  for (const QString& f : QDir(dir).entryList({"page*.png"}, QDir::Files, QDir::Name)) {
    const QImage page = QImage(dir + f).convertToFormat(QImage::Format_Grayscale8);
    auto blank = [&page](int y) {
      const uchar* line = page.constScanLine(y);
      for (int x = 0; x < page.width(); ++x)
        if (line[x] < 128) return false;
      return true;
    };
    const double left = marginMm * dpi / 25.4, width = pitch * dpi / 96.0;
    for (int y = 0; y < page.height();) {
      if (blank(y)) {
        ++y;
        continue;
      }
      int end = y;
      while (end < page.height() && !blank(end)) ++end;
      for (int c = 0; c < columns; ++c) {
        // Exactly the band's rows: a few rows of the bars of a neighbouring
        // band would decode once more.
        const QRect cell(int(left + c * width) - 10, y, int(width) + 10, end - y);
        const QString tile = dir + QString("tile_%1_%2_%3.png").arg(f).arg(y).arg(c);
        page.copy(cell).save(tile);
        tiles << tile;
      }
      y = end;
    }
  }
  QStringList codes = RunTool("zbarimg", QStringList{"-q"} + tiles).split('\n', Qt::SkipEmptyParts);
  codes.sort();
  return codes;
}

TEST(LabelCodes, SymbologyOfACode) {
  const struct {
    const char* code;
    label::TBarKind kind;
  } cases[] = {
      {"6901234567892", label::TBarKind::Ean13},   // check digit right
      {"6901234567893", label::TBarKind::Code128}, // wrong check digit: not EAN
      {"690123456789", label::TBarKind::Code128},  // 12 digits
      {"A1-RED-M", label::TBarKind::Code128},
      {"", label::TBarKind::None},
      {"红色", label::TBarKind::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label::BarKindOf(U(c.code)), c.kind) << c.code;
    EXPECT_EQ(label::BarcodeImage(U(c.code)).isNull(), c.kind == label::TBarKind::None) << c.code;
  }
}

// The label template of the source tree in the test's program directory.
void CopyLabelTemplate(const QString& home) {
  QDir().mkpath(home + "report");
  QFile::copy(QStringLiteral(TAVI_TEST_SOURCE_DIR) + "/../../report/GoodsBar.html", home + "report/GoodsBar.html");
}

class LabelSheetTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    CopyLabelTemplate(Home());
  }
};

TEST_F(LabelSheetTest, APdfSheetOfThreeCopiesDecodesToTheGoodsBarcodes) {
  TMemTable list;
  label::DefinePrintList(&list);
  list.Append({{"StyleID", "A1"}, {"goodsname", U("衬衫")}, {"colorname", U("红")}, {"sizename", "M"},
               {"goodsid", "A1RM"}, {"barcode", "6901234567892"}, {"saleprice", 128.0}, {"num", 2}});
  // No barcode: the goods code is printed as Code 128.
  list.Append({{"StyleID", "B2"}, {"goodsname", U("长裤")}, {"colorname", U("黑")}, {"sizename", "L"},
               {"goodsid", "B2-BLK-L"}, {"barcode", ""}, {"saleprice", 59.5}, {"num", 1}});
  label::TLabelLayout layout;  // 2 across, 150 pixels apart
  TMemTable rows;
  label::BuildLabelRows(list, layout, &rows);
  ASSERT_EQ(rows.RecordCount(), 3);
  TReport rep;
  ASSERT_TRUE(label::PrepareLabelReport(&rep, &rows, layout));
  EXPECT_TRUE(rep.BodyHtml().contains("width=\"150\""));
  const QString pdf = Home() + "labels.pdf";
  ASSERT_TRUE(rep.ExportPdf(pdf));
  EXPECT_EQ(DecodePdf(pdf, Home(), 2, 150, 8),
            (QStringList{"CODE-128:B2-BLK-L", "EAN-13:6901234567892", "EAN-13:6901234567892"}));
  // The words of the labels are there too.
  const QString text = RunTool("pdftotext", {pdf, "-"});
  EXPECT_EQ(text.count(U("衬衫")), 2);
  EXPECT_TRUE(text.contains(U("￥128.00"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("￥59.50")));
  // A page picture to look at.
  if (!qEnvironmentVariableIsEmpty("TAVI_SHOTS"))
    rep.RenderPage(0, 96).save(qEnvironmentVariable("TAVI_SHOTS") + "/label_sheet.png");
}

TEST_F(LabelSheetTest, ColumnsFollowTheLayoutValues) {
  TMemTable list;
  label::DefinePrintList(&list);
  list.Append({{"StyleID", "A1"}, {"goodsid", "A1RM"}, {"barcode", "6901234567892"}, {"num", 7}});
  TMemTable rows;
  label::TLabelLayout layout;
  layout.Columns = 3;
  layout.Pitch = 200;
  label::BuildLabelRows(list, layout, &rows);
  TReport rep;
  ASSERT_TRUE(label::PrepareLabelReport(&rep, &rows, layout));
  const QString html = rep.BodyHtml();
  EXPECT_EQ(html.count("<tr><td valign=\"top\" width=\"200\">"), 3);  // 7 labels: lines of 3, 3, 1
  EXPECT_EQ(html.count("<td valign=\"top\" width=\"200\">"), 7);
}

}  // namespace
