/*
 * Draws report charts with Qt Charts: a line chart of sales, gross profit and profit by day or
 * month, and a pie of positive shares. Each Set* call replaces the view's chart through Fresh, so
 * old series and axes are freed with the old chart. When there is no data, a centred 无数据 text is
 * shown instead of axes. The y-axis uses NiceTicks and TickLabel for round money labels, while
 * Paint and Render draw the chart at a fixed logical width of 900 scaled to the target.
 */
#include "report_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFont>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <algorithm>
#include <cmath>

#include "display_format.h"

namespace rptchart {
namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// "无数据" in the middle of a chart that has nothing to draw, kept there
// when the chart is resized.
void ShowNoData(QChart* chart) {
  auto* text = new QGraphicsSimpleTextItem(U(kNoData), chart);
  QFont f = text->font();
  f.setPointSize(f.pointSize() + 4);
  text->setFont(f);
  text->setBrush(Qt::gray);
  const auto place = [chart, text] {
    // Before layout, or without axes, the plot area can be invalid or empty, so the whole chart
    // rectangle is used.
    const QRectF area = chart->plotArea().isValid() && !chart->plotArea().isEmpty() ? chart->plotArea() : chart->rect();
    text->setPos(area.center() - text->boundingRect().center());
  };
  // The text is not managed by the chart's layout, so it is placed again after each plot-area or
  // geometry change.
  QObject::connect(chart, &QChart::plotAreaChanged, chart, place);
  QObject::connect(chart, &QGraphicsWidget::geometryChanged, chart, place);
  place();
}

QChart* Fresh(QChartView* view, const QString& title) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setVisible(true);
  chart->legend()->setAlignment(Qt::AlignBottom);
  // setChart releases ownership of the previous chart, so it is deleted here once the view holds
  // the new one.
  QChart* old = view->chart();
  view->setChart(chart);
  delete old;
  return chart;
}
}  // namespace

TTicks NiceTicks(double lo, double hi) {
  // An empty or reversed range is widened to a span of 1. For example, lo 0 and hi 1234 give raw
  // 246.8, mag 100 and norm 2.468, so step is 500, start is 0, end is 1500 and count is 4.
  if (!(hi > lo)) hi = lo + 1;
  const double raw = (hi - lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  const double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
  TTicks t;
  t.step = step;
  // The 1e-9 keeps a value already on a tick from being moved a step further by rounding error.
  t.start = std::floor(lo / step + 1e-9) * step;
  const double end = std::ceil(hi / step - 1e-9) * step;
  // There are always at least two ticks.
  t.count = std::max(2, int(std::lround((end - t.start) / step)) + 1);
  return t;
}

QString TickLabel(double value, double step) {
  // For example, step 500 gives 0 decimals, while step 0.05 gives ceil(1.301) = 2 decimals.
  const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 4);
  // Exact multiples of the step print without the sum's binary dust ("-0").
  double v = std::round(value / step) * step;
  if (std::fabs(v) < step / 2) v = 0;
  return fmt::FormatFloat(U("￥#,##0") + (decimals > 0 ? "." + QString(decimals, '0') : QString()), v);
}

QChartView* MakeView(QWidget* parent) {
  auto* v = new QChartView(parent);
  v->setRenderHint(QPainter::Antialiasing);
  v->setMinimumSize(320, 240);
  v->setFocusPolicy(Qt::NoFocus);
  return v;
}

void SetTrend(QChartView* view, const QString& title, const QVector<rpt::TDayRow>& rows, bool monthly) {
  QChart* chart = Fresh(view, title);
  auto* xs = new QLineSeries;
  xs->setName(U("销售金额"));
  auto* ml = new QLineSeries;
  ml->setName(U("销售毛利"));
  auto* ly = new QLineSeries;
  ly->setName(U("利润"));
  double lo = 0, hi = 0;
  bool any = false;
  for (const rpt::TDayRow& r : rows) {
    // A monthly period "yyyy-MM" gets "-01" appended so that it parses as the first day of the
    // month.
    const QDate d = monthly ? QDate::fromString(r.period + "-01", "yyyy-MM-dd") : QDate::fromString(r.period, "yyyy-MM-dd");
    const double x = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();
    const double a = r.xs.ToDouble(), b = r.ml().ToDouble(), c = r.ly().ToDouble();
    xs->append(x, a);
    ml->append(x, b);
    ly->append(x, c);
    // lo and hi start at 0, so the y range always includes zero.
    lo = std::min({lo, a, b, c});
    hi = std::max({hi, a, b, c});
    any = any || a != 0 || b != 0 || c != 0;
  }
  if (!any) {
    // Nothing happened in the period: no lines, no axes over nothing.
    for (QLineSeries* s : {xs, ml, ly}) delete s;
    chart->legend()->setVisible(false);
    ShowNoData(chart);
    return;
  }
  for (QLineSeries* s : {xs, ml, ly}) {
    // Points are marked only for 62 rows or fewer.
    s->setPointsVisible(rows.size() <= 62);
    chart->addSeries(s);
  }
  auto* ax = new QDateTimeAxis;
  ax->setFormat(monthly ? "yyyy-MM" : "MM-dd");
  ax->setTickCount(std::clamp(int(rows.size()), 2, 8));
  if (!rows.isEmpty()) {
    ax->setRange(QDateTime::fromMSecsSinceEpoch(qint64(xs->at(0).x())),
                 QDateTime::fromMSecsSinceEpoch(qint64(xs->at(xs->count() - 1).x()) + (rows.size() == 1 ? 86400000 : 0)));
  }
  // Round ticks labelled as money, from a round value below the lowest to
  // one above the highest.
  const TTicks t = NiceTicks(lo, hi);
  auto* ay = new QCategoryAxis;
  ay->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // Starting a thousandth of a step below the first tick gives the first category, which ends at
  // t.start, a width above zero.
  ay->setStartValue(t.start - t.step / 1000);
  for (int i = 0; i < t.count; ++i) ay->append(TickLabel(t.start + i * t.step, t.step), t.start + i * t.step);
  ay->setRange(t.start, t.End());
  chart->addAxis(ax, Qt::AlignBottom);
  chart->addAxis(ay, Qt::AlignLeft);
  for (QLineSeries* s : {xs, ml, ly}) {
    s->attachAxis(ax);
    s->attachAxis(ay);
  }
}

void SetShares(QChartView* view, const QString& title, const QVector<QPair<QString, double>>& parts) {
  QChart* chart = Fresh(view, title);
  auto* pie = new QPieSeries;
  double total = 0;
  for (const auto& p : parts)
    if (p.second > 0) total += p.second;
  for (const auto& p : parts) {
    if (p.second <= 0) continue;
    QPieSlice* s = pie->append(p.first, p.second);
    s->setLabel(QString("%1 %2%").arg(p.first).arg(p.second * 100.0 / total, 0, 'f', 1));
    s->setLabelVisible(true);
  }
  // No positive part leaves the pie empty.
  if (pie->count() == 0) {
    delete pie;
    chart->legend()->setVisible(false);
    ShowNoData(chart);
    return;
  }
  // Labels are drawn beside their slices, so the pie takes 0.55 of the space.
  pie->setPieSize(0.55);  // room beside the pie for its labels
  chart->addSeries(pie);
  chart->legend()->setAlignment(Qt::AlignBottom);
}

QImage Render(QChartView* view, const QSize& size) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Paint(view, p, QRectF(QPointF(0, 0), QSizeF(size)));
  p.end();
  return img;
}

void Paint(QChartView* view, QPainter& p, const QRectF& rect) {
  // Drawn through a scene of the chart's own size, scaled to the rectangle,
  // so a printer's resolution does not shrink the labels.
  const QSize keep = view->size();
  // The width is fixed at 900 and the height follows the rectangle's aspect; for example, 1800×900
  // becomes 900×450. The max guards against a zero width.
  const QSizeF want(900, 900 * rect.height() / std::max(1.0, rect.width()));
  view->resize(want.toSize());
  view->chart()->resize(want);
  view->scene()->setSceneRect(QRectF(QPointF(0, 0), want));
  view->render(&p, rect, QRect(QPoint(0, 0), want.toSize()));
  // The view and chart get their old size back so the on-screen chart is unchanged.
  view->resize(keep);
  view->chart()->resize(keep);
}

// Returns false when the image cannot be written.
bool SavePng(QChartView* view, const QString& path) { return Render(view).save(path, "PNG"); }

}  // namespace rptchart
