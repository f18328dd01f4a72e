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
