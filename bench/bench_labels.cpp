// A sheet of 500 goods labels to PDF (100 variants, 5 copies each, 2
// across): building the label rows (zint barcodes), laying out the template
// and writing the PDF. The floor paints the same labels (text and bars from
// the same zint encoding) straight onto a PDF writer with QPainter, the
// fastest honest way to the same sheet. Goal: under 5 s.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app_env.h"
#include "goods_label.h"
#include "mem_table.h"
#include "report.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;

// Runs f the given number of rounds and returns the fastest in ms, so a round slowed by other work
// on the machine does not count; with zero rounds the result stays 1e18.
template <class F>
double Best(int rounds, F f) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, Ms(t0, Clock::now()));
  }
  return best;
}

// Builds "690" plus n zero-padded to nine digits, then appends the EAN-13 check digit from digit
// weights 1,3,1,3…; for n=1 the weighted sum is 6+27+3=36, giving check digit 4 and
// "6900000000014".
QString Ean13(int n) {
  QString s = QString("690%1").arg(n, 9, 10, QChar('0'));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (s[i].unicode() - '0') * (i % 2 ? 3 : 1);
  // The outer % 10 turns a sum already divisible by ten into check digit 0, not 10.
  return s + QChar('0' + (10 - sum % 10) % 10);
}
}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, since the platform is chosen then; offscreen lets the report
  // and painter run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int variants = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
  const int copies = 5;
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  app::SetAppPath(home);
  ResetSysSet(home);
  QDir().mkpath(home + "report");
  QFile::copy(QStringLiteral(TAVI_SOURCE_DIR) + "/report/GoodsBar.html", home + "report/GoodsBar.html");

  TMemTable list;
  label::DefinePrintList(&list);
  // Odd variants carry an EAN-13 and even ones an empty barcode, which the floor replaces with
  // goodsid. num asks for `copies` labels of each variant, so the rows check below expects
  // variants × copies.
  for (int i = 0; i < variants; ++i)
    list.Append({{"StyleID", QString("A%1").arg(i)}, {"goodsname", QString::fromUtf8("衬衫%1").arg(i)},
                 {"colorname", QString::fromUtf8("红")}, {"sizename", "M"}, {"goodsid", QString("A%1RM").arg(i)},
                 {"barcode", i % 2 ? Ean13(i) : QString()}, {"saleprice", 100 + i}, {"num", copies}});
  const label::TLabelLayout layout;
  const int rounds = 3;
  int pages = 0;
  // Each round builds the rows, lays out the template and exports from scratch. A failed export or
  // a wrong label count aborts instead of printing a time.
  const double program = Best(rounds, [&] {
    TMemTable rows;
    label::BuildLabelRows(list, layout, &rows);
    TReport rep;
    rep.ShowErrors = false;
    if (!label::PrepareLabelReport(&rep, &rows, layout) || !rep.ExportPdf(home + "sheet.pdf")) std::abort();
    if (rows.RecordCount() != variants * copies) std::abort();
  });
  // The row building is timed alone; the report is prepared once more only to read its page count.
  double build = 0;
  {
    TMemTable rows;
    build = Best(rounds, [&] { label::BuildLabelRows(list, layout, &rows); });
    TReport rep;
    label::PrepareLabelReport(&rep, &rows, layout);
    pages = rep.PageCount();
  }

  // The floor: the same labels painted directly, bars as rectangles.
  const double floor = Best(rounds, [&] {
    QPdfWriter pdf(home + "floor.pdf");
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(96);
    QPainter p(&pdf);
    const double pitch = layout.Pitch, labelH = 120;
    double x = 30, y = 30;
    int col = 0;
    for (int r = 0; r < list.RecordCount(); ++r) {
      QString code = list.Str(r, "barcode");
      if (code.isEmpty()) code = list.Str(r, "goodsid");
      // Encoded once per variant and reused for its copies.
      const QImage bars = label::BarcodeImage(code, 1, 1);
      for (int c = 0; c < copies; ++c) {
        p.drawText(QPointF(x, y + 12), list.Str(r, "goodsname"));
        p.drawText(QPointF(x, y + 28), list.Str(r, "StyleID") + " " + list.Str(r, "colorname") + " " + list.Str(r, "sizename"));
        p.drawText(QPointF(x, y + 44), QString::fromUtf8("￥%1").arg(list.Real(r, "saleprice"), 0, 'f', 2));
        // Scale per module: 1.5 px, but never wider than the pitch less 8 in all. For 95 modules
        // and a pitch of 200: min(192, 142.5)/95 = 1.5.
        const double w = std::min(pitch - 8, bars.width() * 1.5) / bars.width();
        // Only the image's top pixel row is read; each module with a nonzero index becomes a black
        // rectangle.
        for (int m = 0; m < bars.width(); ++m)
          if (bars.pixelIndex(m, 0)) p.fillRect(QRectF(x + m * w, y + 50, w, 36), Qt::black);
        p.drawText(QPointF(x, y + 100), code);
        // Two across: after the second label, back to the left margin one label height down, and
        // onto a new page once another row would pass the page height.
        if (++col == 2) {
          col = 0;
          x = 30;
          y += labelH;
          if (y + labelH > pdf.height()) {
            pdf.newPage();
            y = 30;
          }
        } else {
          x += pitch;
        }
      }
    }
  });
  std::printf("%d labels to PDF (%d pages): program %.1f ms (label rows and barcodes %.1f ms), floor %.1f ms, "
              "ratio %.2f (goal < 5000 ms)\n",
              variants * copies, pages, program, build, floor, program / floor);
  return 0;
}
