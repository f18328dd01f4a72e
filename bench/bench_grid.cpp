// The data grid with 100,000 rows: loading a query's rows, sorting, footers,
// painting, scrolling and export, against floors measured in the same run
// (copying the same rows, painting the same grid with 100 rows).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "data_grid.h"
#include "grid_export.h"

namespace {

// Builds n rows in eight fields; money cycles every 1000 rows, so row 1003 gets TransMoney
// 3*1.25+0.01 = 3.76 and PaidMoney 3.75, and ICount runs -1..5 through i%7-1.
PResultSet MakeRows(int n) {
  QStringList fields = {"TransDate", "TransType", "TransCode", "CSName", "TransMoney", "PaidMoney", "ICount", "Remark"};
  std::vector<QVector<QVariant>> rows;
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Month 1+i%12 and day 1+i%28 keep every date valid; every tenth row's type contains the
    // character that Declare passes to SetRowColorRule.
    rows.push_back({QString("2009-%1-%2 10:00:00").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0')),
                    QString::fromUtf8(i % 10 == 0 ? "销售退货" : "销售出库"), QString("XS090101000%1").arg(i, 7, 10, QChar('0')),
                    QString::fromUtf8("客户%1").arg(i % 997), (i % 1000) * 1.25 + 0.01, (i % 1000) * 1.25,
                    qlonglong(i % 7 - 1), QString()});
  }
  return std::make_shared<TResultSet>(fields, std::move(rows));
}

// Both grids get the same columns, footers, colour rule, frozen columns and size, so the 100-row
// grid is a fair painting floor.
void Declare(TDataGrid& g) {
  g.AddColumn("TransDate", QString::fromUtf8("日期"), 140).FooterCount(QString::fromUtf8("合计：0条记录"));
  g.AddColumn("TransType", QString::fromUtf8("单据类型"));
  g.AddColumn("TransCode", QString::fromUtf8("单号"), 130);
  g.AddColumn("CSName", QString::fromUtf8("客户"));
  g.AddColumn("TransMoney", QString::fromUtf8("应收金额")).Format(QString::fromUtf8("￥0.00")).FooterSum();
  g.AddColumn("PaidMoney", QString::fromUtf8("实收金额")).Format(QString::fromUtf8("￥0.00")).FooterSum();
  g.AddColumn("ICount", QString::fromUtf8("数量")).FooterSum();
  g.AddColumn("Remark", QString::fromUtf8("备注"));
  g.SetRowColorRule("TransType", QString::fromUtf8("退"));
  g.SetFrozenCols(2);
  g.resize(1000, 600);
}

// Milliseconds since the last start(); each measurement restarts t first.
double Ms(QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // Offscreen only when no platform is already chosen, so a run can still pick a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int n = 100000;
  const PResultSet rs = MakeRows(n);
  QElapsedTimer t;

  // Floor: copying the same rows once.
  t.start();
  // The floor copies every value once into new rows, the least that loading the grid must do.
  std::vector<QVector<QVariant>> copy;
  copy.reserve(n);
  for (int r = 0; r < n; ++r) {
    QVector<QVariant> row(rs->FieldCount());
    for (int c = 0; c < rs->FieldCount(); ++c) row[c] = rs->Value(r, c);
    copy.push_back(std::move(row));
  }
  const double copyMs = Ms(t);

  TDataGrid g;
  Declare(g);
  g.show();
  t.start();
  // The events are processed inside the timing, so work queued to the event loop by SetData is
  // counted as loading.
  g.SetData(rs);
  app.processEvents();
  const double loadMs = Ms(t);

  t.start();
  // Column 4 is TransMoney, summed over all 100,000 rows.
  const QString foot = g.FooterText(4);
  const double footMs = Ms(t);

  t.start();
  // Text on the client name, then numbers on TransMoney; the grid stays sorted by money,
  // descending, for the append test below.
  g.SortBy(3, Qt::AscendingOrder);
  const double sortTextMs = Ms(t);
  t.start();
  g.SortBy(4, Qt::DescendingOrder);
  const double sortNumMs = Ms(t);

  // Painting: the same grid with 100 rows is the floor.
  TDataGrid small;
  Declare(small);
  small.show();
  small.SetData(MakeRows(100));
  app.processEvents();
  const int frames = 20;
  t.start();
  // Each grab renders the widget once; the time is averaged over 20 frames.
  for (int i = 0; i < frames; ++i) small.grab();
  const double paintSmallMs = Ms(t) / frames;
  t.start();
  for (int i = 0; i < frames; ++i) g.grab();
  const double paintMs = Ms(t) / frames;
  t.start();
  QScrollBar* vs = g.View()->verticalScrollBar();
  for (int i = 0; i < frames; ++i) {
    // Twenty steps from the top; for example, i=10 sets half the maximum, and the last step
    // reaches 19/20 of it.
    vs->setValue(vs->maximum() * i / frames);
    g.grab();
  }
  const double scrollMs = Ms(t) / frames;

  // Inserting a line into the big, sorted grid (a window adding a row).
  t.start();
  // Each appended row sets only two fields and goes into the already sorted 100,000-row set.
  for (int i = 0; i < 100; ++i) g.DataSet()->Append({{"TransCode", "X"}, {"TransMoney", 1.0}});
  const double insertMs = Ms(t) / 100;

  QTemporaryDir dir;
  t.start();
  gridexport::WriteFile(g, dir.path() + "/a.txt", TExportType::Txt, nullptr);
  const double txtMs = Ms(t);
  t.start();
  gridexport::WriteFile(g, dir.path() + "/a.xlsx", TExportType::Xlsx, nullptr);
  const double xlsxMs = Ms(t);

  std::printf("grid, %d rows (footer %s)\n", n, foot.toUtf8().constData());
  // Ratios compare each measurement with its floor from this same run: loading against copying,
  // painting and scrolling against the 100-row grid.
  std::printf("  load query rows  %8.1f ms  (%.1fx copying the rows: %.1f ms)\n", loadMs, loadMs / copyMs, copyMs);
  std::printf("  footer sums      %8.1f ms\n", footMs);
  std::printf("  sort text/number %8.1f / %.1f ms\n", sortTextMs, sortNumMs);
  std::printf("  paint            %8.2f ms  (%.2fx the same grid with 100 rows: %.2f ms)\n", paintMs,
              paintMs / paintSmallMs, paintSmallMs);
  std::printf("  scroll + paint   %8.2f ms  (%.2fx)\n", scrollMs, scrollMs / paintSmallMs);
  std::printf("  append a line    %8.3f ms  (sorted grid)\n", insertMs);
  std::printf("  export txt/xlsx  %8.1f / %.1f ms\n", txtMs, xlsxMs);
  return 0;
}
