// The dashboard's answers against the report routines of the windows they
// mirror, on a shop with known documents.
#include <QJsonArray>
#include <QJsonObject>

#include "inout_post.h"
#include "period_picker.h"
#include "remind_ops.h"
#include "report_query.h"
#include "stock_query.h"
#include "web_data.h"
#include "web_shop.h"

// Checks the JSON the dashboard's web:: builders make against the report routines behind the
// desktop windows, on the shop MakeShop lays out around Wednesday 2026-03-18. Each test calls one
// builder and recomputes the same figures for the same range through the matching rpt::, stock::,
// remind:: or inout:: query. It also checks fixed numbers taken from the fixture's documents.
// Money is compared as the text web::MoneyText makes, so both value and formatting must agree. The
// last two tests need no shop: they check the period names and the right each page requires.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Converts UTF-8 literals into QString.
QString U(const char* s) { return QString::fromUtf8(s); }
// Formats a plain number as the page shows money, so expected amounts can be written as 330 or
// 120.5.
QString M(double v) { return web::MoneyText(Money::FromDouble(v)); }

// A Wednesday; the sale a week before lies in the same month.
const QDate kDay(2026, 3, 18);

// Builds the shop around kDay before each test.
class WebDataTest : public WebShopTest {
 protected:
  void SetUp() override {
    WebShopTest::SetUp();
    MakeShop(kDay);
  }
  // The "key" member of each row in order, for comparing rankings.
  static QStringList Keys(const QJsonArray& rows) {
    QStringList out;
    for (const QJsonValue& r : rows) out << r.toObject().value("key").toString();
    return out;
  }
};

TEST_F(WebDataTest, TodayIsTheBusinessResultsDayWithItsBillsHoursAndPaymentModes) {
  const QJsonObject o = web::TodayData(kDay, true);
  // The business result for the single day: exactly one row, whose xs and ml() the page's sales
  // and profit must match.
  const QVector<rpt::TDayRow> day = rpt::DayRows(DateRange(kDay, kDay), false);
  ASSERT_EQ(day.size(), 1);
  // 230 + 150 − 50 sold; cost 160 + 110 − 40.
  EXPECT_EQ(o.value("sales").toString(), web::MoneyText(day[0].xs));
  EXPECT_EQ(o.value("sales").toString(), M(330));
  EXPECT_EQ(o.value("profit").toString(), web::MoneyText(day[0].ml()));
  EXPECT_EQ(o.value("profit").toString(), M(100));
  // The two sales count as bills and the return counts as a return, so 330 over 2 bills gives the
  // 165 average.
  EXPECT_EQ(o.value("bills").toInt(), 2);
  EXPECT_EQ(o.value("returns").toInt(), 1);
  EXPECT_EQ(o.value("averageBill").toString(), M(165));
  EXPECT_EQ(o.value("weekday").toString(), U("星期三"));
  // The hours hold every sale document's amount: together the day's sales.
  const QJsonArray hours = o.value("hourSales").toArray();
  // One slot per hour. A return lies in its hour as a negative amount: 230 at 9, 150 at 14 and −50
  // at 16 sum to 330.
  ASSERT_EQ(hours.size(), 24);
  EXPECT_DOUBLE_EQ(hours[9].toDouble(), 230);
  EXPECT_DOUBLE_EQ(hours[14].toDouble(), 150);
  EXPECT_DOUBLE_EQ(hours[16].toDouble(), -50);
  double sum = 0;
  for (const QJsonValue& h : hours) sum += h.toDouble();
  EXPECT_DOUBLE_EQ(sum, day[0].xs.ToDouble());
  EXPECT_EQ(o.value("hourBills").toArray()[9].toInt(), 1);
  EXPECT_EQ(o.value("hourBills").toArray()[16].toInt(), 0);  // a return is no bill

  // The same weekday a week earlier, 2026-03-11, with its one sale of 90.
  const QJsonObject week = o.value("lastWeek").toObject();
  EXPECT_EQ(week.value("date").toString(), "2026-03-11");
  EXPECT_EQ(week.value("sales").toString(), M(90));
  EXPECT_EQ(week.value("bills").toInt(), 1);

  // The payment modes as the payment-mode report lists them, a mode without
  // payments empty.
  PResultSet modes = rpt::PayModeSums(DateRange(kDay, kDay), false);
  ASSERT_TRUE(modes);
  const QJsonArray pay = o.value("payModes").toArray();
  // The same count and order as the payment-mode report. A null TotalMoney must appear as an empty
  // amount, not as zero.
  ASSERT_EQ(pay.size(), modes->RecordCount());
  for (int r = 0; r < modes->RecordCount(); ++r) {
    const QJsonObject p = pay[r].toObject();
    EXPECT_EQ(p.value("pmid").toString(), modes->Value(r, "pmid").toString());
    const QVariant v = modes->Value(r, "TotalMoney");
    EXPECT_EQ(p.value("amount").toString(), v.isNull() ? QString() : web::MoneyText(Money::FromVariant(v)));
  }
  // Of the 330 paid that day, the first mode carries 280.
  EXPECT_EQ(pay[0].toObject().value("amount").toString(), M(280));
  EXPECT_EQ(o.value("payTotal").toString(), M(330));
}

TEST_F(WebDataTest, TodayLeavesThePaymentModesOutWithoutTheirRight) {
  // Without the payment-mode right the two keys are left out entirely, while sales stay.
  const QJsonObject o = web::TodayData(kDay, false);
  EXPECT_FALSE(o.contains("payModes"));
  EXPECT_FALSE(o.contains("payTotal"));
  EXPECT_EQ(o.value("sales").toString(), M(330));
}

TEST_F(WebDataTest, ADayWithoutSalesShowsZeroAndNoAverage) {
  // A day without documents shows zero sales but no average, since there is no bill to divide by.
  const QJsonObject o = web::TodayData(kDay.addDays(1), true);
  EXPECT_EQ(o.value("sales").toString(), M(0));
  EXPECT_EQ(o.value("bills").toInt(), 0);
  EXPECT_EQ(o.value("averageBill").toString(), QString());
}

TEST_F(WebDataTest, MonthAndYearAreTheBusinessResultOfTheirDaysAndMonths) {
  // The month lists one row per day from the 1st to the 18th (18 rows); the year lists one row per
  // month from January to March (3 rows).
  struct Case {
    bool year;
    int rows;
  } cases[] = {{false, 18}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year ? "year" : "month");
    const QJsonObject o = c.year ? web::YearData(kDay) : web::MonthData(kDay);
    const QDate from = c.year ? QDate(2026, 1, 1) : QDate(2026, 3, 1);
    const QVector<rpt::TDayRow> rows =
        rpt::DayRows(c.year ? rpt::MonthRange(from, kDay) : DateRange(from, kDay), c.year);
    // Adds up each row's parts into one row, so the total's ml() can be compared with the page's
    // profit.
    rpt::TDayRow t;
    for (const rpt::TDayRow& r : rows) {
      t.cg += r.cg;
      t.xs += r.xs;
      t.cb += r.cb;
      t.inMoney += r.inMoney;
      t.outMoney += r.outMoney;
    }
    const QJsonObject total = o.value("total").toObject();
    EXPECT_EQ(total.value("sales").toString(), web::MoneyText(t.xs));
    // 330 today plus the 90 sold a week before, both within March.
    EXPECT_EQ(total.value("sales").toString(), M(420));
    EXPECT_EQ(total.value("profit").toString(), web::MoneyText(t.ml()));
    EXPECT_EQ(total.value("purchase").toString(), M(600));
    EXPECT_EQ(total.value("income").toString(), M(120.5));
    EXPECT_EQ(total.value("expense").toString(), M(35.5));
    // Income + gross profit − expenses: 120.50 + (100 + 30) − 35.50.
    EXPECT_EQ(total.value("result").toString(), M(215));
    const QJsonArray list = o.value("rows").toArray();
    ASSERT_EQ(list.size(), c.rows);
    const QJsonObject last = list.last().toObject();
    // Rows run oldest first: the last is the 18th (or March), and the first, March 1 (or January),
    // has no sales.
    EXPECT_EQ(last.value("period").toString(), c.year ? "2026-03" : "2026-03-18");
    EXPECT_EQ(last.value("sales").toString(), c.year ? M(420) : M(330));
    EXPECT_EQ(list.first().toObject().value("sales").toString(), M(0));
  }
}

TEST_F(WebDataTest, TopRanksStylesColoursAndSizesByNetQuantityAsTheSalesLines) {
  const QJsonObject o = web::TopData(kDay, kDay, 10);
  const QJsonArray styles = o.value("styles").toArray();
  // ST-C 5 pieces, ST-A 3, ST-B 1 sold and 1 returned.
  EXPECT_EQ(Keys(styles), (QStringList{"ST-C", "ST-A", "ST-B"}));
  // Colours and sizes are ranked the same way.
  EXPECT_EQ(Keys(o.value("colors").toArray()), (QStringList{U("白"), U("红"), U("蓝")}));
  EXPECT_EQ(Keys(o.value("sizes").toArray()), (QStringList{"S", "M", "L"}));
  // Each style's figures are the sums of the goods sales statistics' lines
  // of the style.
  rpt::TRptFilter f;
  f.range = DateRange(kDay, kDay);
  PResultSet lines = rpt::SaleNoRows(f);
  ASSERT_TRUE(lines);
  // Sums num and nmoney over every sales line whose styleid matches; the style's figures must
  // equal those sums.
  for (const QJsonValue& v : styles) {
    const QJsonObject s = v.toObject();
    double num = 0;
    Money amount;
    for (int r = 0; r < lines->RecordCount(); ++r)
      if (lines->Value(r, "styleid").toString() == s.value("key").toString()) {
        num += lines->Value(r, "num").toDouble();
        amount += Money::FromVariant(lines->Value(r, "nmoney"));
      }
    SCOPED_TRACE(s.value("key").toString().toStdString());
    EXPECT_EQ(s.value("num").toDouble(), num);
    EXPECT_EQ(s.value("amount").toString(), web::MoneyText(amount));
  }
  EXPECT_EQ(styles[0].toObject().value("name").toString(), U("袜子"));
  // ST-B's sale and return cancel out, so it stays in the list with 0 pieces and a 0 amount.
  EXPECT_EQ(styles[2].toObject().value("num").toInt(), 0);
  EXPECT_EQ(styles[2].toObject().value("amount").toString(), M(0));
  // The limit, and a period without sales.
  EXPECT_EQ(web::TopData(kDay, kDay, 2).value("styles").toArray().size(), 2);
  EXPECT_TRUE(web::TopData(kDay.addDays(1), kDay.addDays(1), 10).value("styles").toArray().isEmpty());
  // The month holds the sale of a week before too.
  EXPECT_EQ(web::TopData(QDate(2026, 3, 1), QDate(2026, 3, 31), 10).value("styles").toArray()[1].toObject().value("num").toInt(), 4);
}

TEST_F(WebDataTest, StockWarningsAreTheWarningReportsRowsAndTotals) {
  // A row limit of 100; each kind's count and stock come from WarningTotals, and its rows from
  // WarningRows, both without filters.
  const QJsonObject o = web::StockData(100);
  struct Case {
    const char* key;
    stock::TWarnKind kind;
    const char* first;
  } cases[] = {{"low", stock::TWarnKind::Low, "ST-A-R-M"}, {"high", stock::TWarnKind::High, "ST-B-R-M"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QJsonObject w = o.value(c.key).toObject();
    const stock::TStockTotals t = stock::WarningTotals(c.kind, QString(), QString());
    PResultSet rows = stock::WarningRows(c.kind, QString(), QString());
    ASSERT_TRUE(rows);
    EXPECT_EQ(w.value("count").toInt(), t.Rows);
    EXPECT_EQ(w.value("stock").toInt(), t.Count);
    const QJsonArray list = w.value("rows").toArray();
    ASSERT_EQ(list.size(), rows->RecordCount());
    EXPECT_EQ(list[0].toObject().value("goodsid").toString(), c.first);
    EXPECT_EQ(list[0].toObject().value("goodsid").toString(), rows->Value(0, "GoodsID").toString());
  }
  // In the fixture one item is low against a limit of 5, and high stock totals 20.
  EXPECT_EQ(o.value("low").toObject().value("count").toInt(), 1);
  EXPECT_EQ(o.value("low").toObject().value("rows").toArray()[0].toObject().value("limit").toInt(), 5);
  EXPECT_EQ(o.value("high").toObject().value("stock").toInt(), 20);
  // The rows are cut at the limit; the totals are not.
  DM().Exec("update GoodsDetailInfo set Mincount=100");
  // With every minimum raised to 100, four items are low; a limit of 2 gives two rows while count
  // still says 4.
  const QJsonObject cut = web::StockData(2).value("low").toObject();
  EXPECT_EQ(cut.value("rows").toArray().size(), 2);
  EXPECT_EQ(cut.value("count").toInt(), 4);
}

TEST_F(WebDataTest, BirthdaysAreTheMembersOfTheDailyReminder) {
  const QJsonObject o = web::BirthdayData(kDay);
  const QJsonArray members = o.value("members").toArray();
  // On kDay there are two members: C1 by the solar calendar, then C2 by the lunar one.
  ASSERT_EQ(members.size(), 2);
  EXPECT_EQ(members[0].toObject().value("clientid").toString(), "C1");
  EXPECT_EQ(members[0].toObject().value("kind").toString(), U("阳历"));
  EXPECT_EQ(members[1].toObject().value("clientid").toString(), "C2");
  EXPECT_EQ(members[1].toObject().value("kind").toString(), U("阴历"));
  // The daily window's first message names the same members.
  const QStringList messages = remind::DayRemindMessages(kDay);
  ASSERT_FALSE(messages.isEmpty());
  const QStringList lines = messages[0].split('\n');
  ASSERT_EQ(lines.size(), members.size());
  // Line i of the reminder's first message must name member i, so the order must agree too.
  for (int i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].contains(members[i].toObject().value("name").toString())) << lines[i].toStdString();
  // Two days later no member has a birthday.
  EXPECT_TRUE(web::BirthdayData(kDay.addDays(2)).value("members").toArray().isEmpty());
}

TEST_F(WebDataTest, IncomeAndExpensesAreTheEntryListsSums) {
  // The whole day with up to 100 entries; income and expense must equal the sums over
  // inout::CostList for the same day.
  const QJsonObject o = web::InOutData(kDay, kDay, 100);
  PResultSet list = inout::CostList(kDay, kDay);
  ASSERT_TRUE(list);
  Money in, out;
  for (int r = 0; r < list->RecordCount(); ++r) {
    in += Money::FromVariant(list->Value(r, "inmoney"));
    out += Money::FromVariant(list->Value(r, "outmoney"));
  }
  EXPECT_EQ(o.value("income").toString(), web::MoneyText(in));
  EXPECT_EQ(o.value("expense").toString(), web::MoneyText(out));
  EXPECT_EQ(o.value("income").toString(), M(120.5));
  EXPECT_EQ(o.value("expense").toString(), M(35.5));
  // The balance is income minus expense: 120.50 − 35.50 = 85.
  EXPECT_EQ(o.value("balance").toString(), M(85));
  EXPECT_EQ(o.value("count").toInt(), 2);
  const QJsonArray cats = o.value("categories").toArray();
  ASSERT_EQ(cats.size(), 2);
  const QJsonArray entries = o.value("entries").toArray();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].toObject().value("category").toString(), U("房租"));  // newest first
  // Limiting the entries to 1 shortens only the list; the income total still covers both entries.
  EXPECT_EQ(web::InOutData(kDay, kDay, 1).value("entries").toArray().size(), 1);
  EXPECT_EQ(web::InOutData(kDay, kDay, 1).value("income").toString(), M(120.5));
}

TEST(WebPeriodTest, PeriodsAreThoseOfThePeriodPicker) {
  struct Case {
    const char* period;
    bool ok;
    QDate from, to;
  } cases[] = {
      {"today", true, kDay, kDay},
      {"month", true, QDate(2026, 3, 1), QDate(2026, 3, 31)},
      {"lastmonth", true, QDate(2026, 2, 1), QDate(2026, 2, 28)},
      {"year", true, QDate(2026, 1, 1), QDate(2026, 12, 31)},
      {"all", false, {}, {}},
      {"", false, {}, {}},
      {"TODAY", false, {}, {}},
  };
  // Known names give calendar ranges around kDay, with February 2026 ending on the 28th. Unknown,
  // empty and upper-case names return false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    QDate from, to;
    EXPECT_EQ(web::PeriodRange(c.period, kDay, &from, &to), c.ok);
    if (c.ok) {
      EXPECT_EQ(from, c.from);
      EXPECT_EQ(to, c.to);
    }
  }
}

TEST(WebPagesTest, EachPageNeedsTheRightOfItsWindow) {
  QStringList got;
  // Each page's title paired with the right it requires, in tab order.
  for (const web::TPageInfo& p : web::Pages()) got << QString("%1:%2").arg(U(p.title)).arg(p.right);
  EXPECT_EQ(got, (QStringList{U("今日:508"), U("本月:508"), U("本年:508"), U("热销:504"), U("库存预警:304"),
                              U("今日生日:101"), U("收支:405")}));
}

}  // namespace
