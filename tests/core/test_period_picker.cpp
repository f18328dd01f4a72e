// The period selector: the days of each entry, the pickers' state, and the
// indexed day range it hands to queries.
#include <QComboBox>
#include <QDateEdit>
#include <QSignalSpy>
#include <QTest>

#include "period_picker.h"
#include "tavi_fixture.h"

// gtest finds this overload for QString and prints the text in quotes in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(PeriodDates, EachEntryOnADay) {
  struct Case { QDate today; const char* item; QDate from, to; };
  const QDate d(2024, 3, 15);
  // Each entry's first and last day seen from a given today. Month ends follow the calendar, so
  // 2100 has no leap day and 2000 has one.
  const Case cases[] = {
      {d, "当天", d, d},
      {d, "当月", QDate(2024, 3, 1), QDate(2024, 3, 31)},
      {d, "上月", QDate(2024, 2, 1), QDate(2024, 2, 29)},  // March of a leap year
      {QDate(2023, 3, 31), "上月", QDate(2023, 2, 1), QDate(2023, 2, 28)},
      {QDate(2100, 3, 1), "上月", QDate(2100, 2, 1), QDate(2100, 2, 28)},  // no leap day in 2100
      {QDate(2000, 3, 1), "上月", QDate(2000, 2, 1), QDate(2000, 2, 29)},
      {QDate(2024, 1, 31), "上月", QDate(2023, 12, 1), QDate(2023, 12, 31)},  // across the year
      {QDate(2024, 1, 31), "当月", QDate(2024, 1, 1), QDate(2024, 1, 31)},
      {QDate(2000, 2, 29), "当月", QDate(2000, 2, 1), QDate(2000, 2, 29)},
      {QDate(2024, 12, 31), "当月", QDate(2024, 12, 1), QDate(2024, 12, 31)},
      {QDate(2024, 5, 31), "上月", QDate(2024, 4, 1), QDate(2024, 4, 30)},
      {d, "当年", QDate(2024, 1, 1), QDate(2024, 12, 31)},
      {d, "上年", QDate(2023, 1, 1), QDate(2023, 12, 31)},
      {d, "所有", QDate(1900, 1, 1), QDate(9999, 12, 31)},
  };
  for (const Case& c : cases) {
    QDate f, t;
    ASSERT_TRUE(PeriodDates(U(c.item), c.today, &f, &t)) << c.item;
    EXPECT_EQ(f, c.from) << c.item << " on " << c.today.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(t, c.to) << c.item << " on " << c.today.toString(Qt::ISODate).toStdString();
  }
  // An entry not in the table returns false and leaves both dates as they were.
  QDate f(2001, 1, 1), t(2001, 1, 1);
  EXPECT_FALSE(PeriodDates(U("本周"), d, &f, &t));
  EXPECT_EQ(f, QDate(2001, 1, 1));  // left as it was
}

TEST(PeriodPicker, EntriesSetThePickersAndOnlyAllDisablesThem) {
  TPeriodPicker p;
  // The default picker has six entries and opens on 当天, today to today, with yyyy-MM-dd display.
  EXPECT_EQ(p.ComboBox()->count(), 6);
  EXPECT_EQ(p.Period(), U("当天"));
  EXPECT_EQ(p.FromDate(), QDate::currentDate());
  EXPECT_EQ(p.ToDate(), QDate::currentDate());
  EXPECT_TRUE(p.FromEdit()->isEnabled());
  EXPECT_EQ(p.FromEdit()->displayFormat(), "yyyy-MM-dd");

  // SetToday fixes the reference day, so the expected dates below do not depend on the clock.
  p.SetToday(QDate(2024, 3, 15));
  QSignalSpy changed(&p, &TPeriodPicker::PeriodChanged);
  struct Step { const char* item; const char* from; const char* to; bool enabled; };
  const Step steps[] = {
      {"上月", "2024-02-01", "2024-02-29", true}, {"所有", "1900-01-01", "9999-12-31", false},
      {"当年", "2024-01-01", "2024-12-31", true}, {"所有", "1900-01-01", "9999-12-31", false},
      {"上年", "2023-01-01", "2023-12-31", true}, {"当月", "2024-03-01", "2024-03-31", true},
      {"当天", "2024-03-15", "2024-03-15", true},
  };
  for (const Step& s : steps) {
    // As the user chooses: the drop-down's activation.
    const int i = p.ComboBox()->findText(U(s.item));
    ASSERT_GE(i, 0) << s.item;
    p.ComboBox()->setCurrentIndex(i);
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so
    // the test emits it to run the picker's handler.
    emit p.ComboBox()->activated(i);
    EXPECT_EQ(p.FromText(), s.from) << s.item;
    EXPECT_EQ(p.ToText(), s.to) << s.item;
    // Only 所有 disables the date edits, and every other entry enables them again.
    EXPECT_EQ(p.FromEdit()->isEnabled(), s.enabled) << s.item;
    EXPECT_EQ(p.ToEdit()->isEnabled(), s.enabled) << s.item;
  }
  // One PeriodChanged per activation, so seven steps give seven signals.
  EXPECT_EQ(changed.count(), 7);

  // Choosing the same entry again resets dates typed in by hand.
  p.SetDates(QDate(2020, 1, 1), QDate(2020, 1, 2));
  // Activating the current entry again recomputes its dates over the hand-set ones.
  emit p.ComboBox()->activated(p.ComboBox()->currentIndex());
  EXPECT_EQ(p.FromText(), "2024-03-15");

  // From the keyboard on the closed drop-down.
  p.SetPeriod(U("上年"));
  p.show();
  // Down arrow on the closed drop-down moves from 上年 to the next entry 所有 and applies it as a
  // choice would.
  QTest::keyClick(p.ComboBox(), Qt::Key_Down);
  EXPECT_EQ(p.Period(), U("所有"));
  EXPECT_FALSE(p.FromEdit()->isEnabled());
  EXPECT_EQ(p.ToText(), "9999-12-31");

  // An unknown entry is refused and the selection stays.
  EXPECT_FALSE(p.SetPeriod(U("本周")));
  EXPECT_EQ(p.Period(), U("所有"));
}

TEST(PeriodPicker, OwnListOfEntries) {
  // The monthly page: no "当天", opening on this month.
  TPeriodPicker p(nullptr, {U("当月"), U("上月"), U("当年"), U("上年"), U("所有")});
  const QDate today = QDate::currentDate();
  EXPECT_EQ(p.Period(), U("当月"));
  EXPECT_EQ(p.FromDate(), QDate(today.year(), today.month(), 1));
  EXPECT_EQ(p.ToDate(), QDate(today.year(), today.month(), today.daysInMonth()));
  EXPECT_FALSE(p.SetPeriod(U("当天")));
}

TEST(PeriodPicker, RangeBounds) {
  struct Case { QDate from, to; const char* d1; const char* d2; };
  // ToNext is the day after the last one, as text, so the range is half-open: from 2009-01-01 up
  // to but excluding 2009-02-01 covers every time on 31 January.
  const Case cases[] = {
      {QDate(2009, 1, 1), QDate(2009, 1, 31), "2009-01-01", "2009-02-01"},
      {QDate(2024, 2, 29), QDate(2024, 2, 29), "2024-02-29", "2024-03-01"},
      {QDate(2023, 12, 31), QDate(2023, 12, 31), "2023-12-31", "2024-01-01"},
      {QDate(1900, 1, 1), QDate(9999, 12, 31), "1900-01-01", "9999-12-32"},
  };
  for (const Case& c : cases) {
    const TDateRange r = DateRange(c.from, c.to);
    EXPECT_EQ(r.From, c.d1);
    EXPECT_EQ(r.ToNext, c.d2);
    EXPECT_EQ(r.Values(), (QVariantList{c.d1, c.d2}));
  }
  TPeriodPicker p;
  p.SetPeriod(U("所有"));
  // Past 9999-12-31 the next bound is the text 9999-12-32, which still sorts after every moment of
  // that last day.
  EXPECT_EQ(p.Range().ToNext, "9999-12-32");
  // The SQL holds two parameters, d1 and d2, bound from Values() in that order.
  EXPECT_EQ(DateRangeSql("T1.eventdate"), "T1.eventdate>=:d1 and T1.eventdate<:d2");
}

class PeriodQueryTest : public TaviTest {};

TEST_F(PeriodQueryTest, RangeGivesTheRowsOfTheDaysThroughTheIndex) {
  // The moments come with and without time parts and sit at the range edges, plus an empty text
  // and a NULL date.
  const char* moments[] = {"1900-01-01 00:00:00", "2008-12-31 23:59:59", "2009-01-01", "2009-01-01 00:00:00",
                           "2009-01-15 12:00:00", "2009-01-31 23:59:59", "2009-01-31", "2009-02-01 00:00:00",
                           "2024-02-29 08:00:00", "9999-12-31 23:59:59", "9999-12-31", ""};
  int i = 0;
  for (const char* m : moments)
    DM().Exec("insert into transinfo(Transcode,TransDate) values(:c,:d)", {QString("D%1").arg(++i), m});
  DM().Exec("insert into transinfo(Transcode,TransDate) values('DNULL',null)");
  struct Case { const char* item; QDate today; QDate from, to; };
  const Case cases[] = {
      {"当月", QDate(2009, 1, 20), {}, {}},
      {"当天", QDate(2009, 1, 31), {}, {}},
      {"上月", QDate(2024, 3, 2), {}, {}},
      {"上年", QDate(2009, 6, 1), {}, {}},
      {"所有", QDate(2009, 6, 1), {}, {}},
      {nullptr, {}, QDate(2009, 1, 1), QDate(2009, 1, 1)},
      {nullptr, {}, QDate(2009, 2, 1), QDate(2009, 1, 1)},  // reversed: nothing
  };
  // For each period the half-open range must select exactly the rows whose first ten characters
  // fall between the two days, including the reversed pair, where both queries select nothing.
  for (const Case& c : cases) {
    QDate f = c.from, t = c.to;
    if (c.item) {
      ASSERT_TRUE(PeriodDates(U(c.item), c.today, &f, &t));
    }
    const QString byText =
        "select group_concat(Transcode) from (select Transcode from transinfo "
        "where left(TransDate,10)>=:a and left(TransDate,10)<=:b order by Transcode)";
    const QString byRange = "select group_concat(Transcode) from (select Transcode from transinfo where " +
                            DateRangeSql("TransDate") + " order by Transcode)";
    const TDateRange r = DateRange(f, t);
    EXPECT_EQ(Str(byRange, r.Values()), Str(byText, {DateText(f), DateText(t)})) << (c.item ? c.item : "dates");
  }
  // The range on TransDate is answered through ix_transinfo_date.
  PResultSet plan = RunSql("explain query plan select * from transinfo where " + DateRangeSql("TransDate"),
                           DateRange(QDate(2009, 1, 1), QDate(2009, 1, 31)).Values());
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Str("detail").contains("USING INDEX ix_transinfo_date")) << plan->Str("detail").toStdString();
}
