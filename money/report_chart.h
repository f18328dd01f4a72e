#pragma once
// Charts of the statistics windows: the trend of the business result per day
// or month and the shares of categories or payment modes. The same chart is
// shown beside the table, printed after it and written beside an export.
#include <QImage>
#include <QPair>
#include <QString>
#include <QVector>

#include "report_query.h"

class QChartView;
class QPainter;
class QRectF;
class QWidget;

namespace rptchart {

// An empty chart view for a window.
QChartView* MakeView(QWidget* parent);

// Ticks of a value axis over lo..hi: a round step (1, 2 or 5 times a power of
// ten) from a multiple of it at or below lo to one at or above hi, at most
// about six ticks.
struct TTicks {
  double start = 0, step = 1;
  int count = 2;
  double End() const { return start + step * (count - 1); }
};
TTicks NiceTicks(double lo, double hi);
// The label of a tick as money: "￥1,200", with the decimals the step needs.
QString TickLabel(double value, double step);
// The text a chart without data shows.
inline const char* kNoData = "无数据";

// Sales, gross profit and result of every day (month) of the rows, as
// lines; the rows should hold every period (FillPeriods).
void SetTrend(QChartView* view, const QString& title, const QVector<rpt::TDayRow>& rows, bool monthly);

// Shares of the positive values as a pie; labels carry the name and the
// percentage. Values of 0 or below are left out.
void SetShares(QChartView* view, const QString& title, const QVector<QPair<QString, double>>& parts);

// The chart drawn at the given size (white background).
QImage Render(QChartView* view, const QSize& size = QSize(900, 520));
// Paints the chart fitted into the rectangle (for a printout).
void Paint(QChartView* view, QPainter& p, const QRectF& rect);
// Writes the chart as PNG; false when the file cannot be written.
bool SavePng(QChartView* view, const QString& path);

}  // namespace rptchart
