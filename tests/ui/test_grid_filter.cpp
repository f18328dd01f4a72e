// The grid's row filter: only the rows picked are shown, counted, summed,
// sorted, exported; the table itself is untouched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include "data_grid.h"
#include "grid_export.h"
#include "tavi_fixture.h"

namespace {
// Converts UTF-8 literals so the Chinese titles reach Qt as text.
QString U(const char* s) { return QString::fromUtf8(s); }

// Five rows, a to e, with Num 1 to 5 and Amount 1.1 to 5.5, so every filter's count and sums can
// be worked out by hand.
struct Lines {
  TMemTable t;
  TDataGrid g;
  Lines() {
    t.AddField("Code", TFieldType::String, 10);
    t.AddField("Num", TFieldType::Integer);
    t.AddField("Amount", TFieldType::Currency);
    g.AddColumn("Code", U("编码")).FooterCount(U("共：0个记录"));
    g.AddColumn("Num", U("数量")).FooterSum();
    g.AddColumn("Amount", U("金额")).FooterSum();
    g.SetDataSet(&t);
    const struct {
      const char* code;
      int num;
      double amount;
    } rows[] = {{"a", 1, 1.1}, {"b", 2, 2.2}, {"c", 3, 3.3}, {"d", 4, 4.4}, {"e", 5, 5.5}};
    for (const auto& r : rows) t.Append({{"Code", r.code}, {"Num", r.num}, {"Amount", r.amount}});
  }
  // The codes of the rows the view shows, in view order.
  QStringList Shown() const {
    QStringList out;
    for (int v = 0; v < g.RowCount(); ++v) out << g.CellText(v, 0);
    return out;
  }
};
}  // namespace

class GridFilter : public TaviTest {};

TEST_F(GridFilter, ShowsCountsAndSumsOnlyThePickedRows) {
  Lines l;
  EXPECT_FALSE(l.g.HasRowFilter());
  // Rows 9 and -1 do not exist and are dropped. The listed order is kept, so d comes before b.
  l.g.SetRowFilter({3, 1, 9, -1});  // out of range rows are skipped
  EXPECT_TRUE(l.g.HasRowFilter());
  EXPECT_EQ(l.Shown(), (QStringList{"d", "b"}));
  EXPECT_EQ(l.g.FooterText(0), U("共：2个记录"));
  // The footers cover the picked rows only: Num 4 + 2 = 6, and Amount 4.4 + 2.2 = 6.6, which is
  // 66000 ten-thousandths.
  EXPECT_EQ(l.g.FooterText(1), "6");
  EXPECT_EQ(l.g.FooterSum("Amount"), Money::FromUnits(66000));
  EXPECT_EQ(l.g.ViewRowOf(1), 1);
  // Data row 0 ("a") is not picked, so it has no view row.
  EXPECT_EQ(l.g.ViewRowOf(0), -1);  // hidden
  EXPECT_EQ(l.g.DataRowOf(0), 3);
  l.g.SetCurrentRow(1);
  EXPECT_EQ(l.g.FieldStr("Code"), "b");
  // The call is ignored, so b stays current.
  l.g.SetCurrentRow(0);  // hidden rows cannot be current
  EXPECT_EQ(l.g.FieldStr("Code"), "b");

  // A sort by a title orders the picked rows only.
  l.g.SortBy(0, Qt::AscendingOrder);
  EXPECT_EQ(l.Shown(), (QStringList{"b", "d"}));
  // The new filter replaces the old one. The sort by code stays, so the rows show as a, c, e and
  // not in the listed order 4, 0, 2.
  l.g.SetRowFilter({4, 0, 2});
  EXPECT_EQ(l.Shown(), (QStringList{"a", "c", "e"}));
  l.g.SortBy(1, Qt::DescendingOrder);
  EXPECT_EQ(l.Shown(), (QStringList{"e", "c", "a"}));

  // The export writes what is shown.
  const QString path = Home() + "f.txt";
  ASSERT_TRUE(gridexport::WriteFile(l.g, path, TExportType::Txt, nullptr));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("e\t5")) << text.toStdString();
  EXPECT_FALSE(text.contains("d\t4")) << text.toStdString();

  l.g.ClearRowFilter();
  EXPECT_FALSE(l.g.HasRowFilter());
  EXPECT_EQ(l.g.RowCount(), 5);
  // With all five rows back, the sum of Num is 1 + 2 + 3 + 4 + 5 = 15.
  EXPECT_EQ(l.g.FooterText(1), "15");
}

TEST_F(GridFilter, FollowsRowsAddedAndRemovedAndEndsWithNewContent) {
  Lines l;
  // The filter holds data rows, so b and d are picked.
  l.g.SetRowFilter({1, 3});
  // Deleting a row shifts the picked indices with it, so b and d stay picked.
  l.t.Delete(0);  // "a": the picked rows move up with their data
  EXPECT_EQ(l.Shown(), (QStringList{"b", "d"}));
  l.t.Delete(0);  // "b", picked: gone
  EXPECT_EQ(l.Shown(), QStringList{"d"});
  l.t.Append({{"Code", "f"}, {"Num", 6}});  // new rows are shown
  EXPECT_EQ(l.Shown(), (QStringList{"d", "f"}));
  // Appended and inserted rows are both shown and both go at the end of the view. z is inserted as
  // data row 0 but appears last.
  l.t.Insert(0, {{"Code", "z"}});
  EXPECT_EQ(l.Shown(), (QStringList{"d", "f", "z"}));
  // d has 4, f has 6 and z has no Num, giving 10. Setting d to 40 gives 46.
  EXPECT_EQ(l.g.FooterText(1), "10");
  l.t.SetValue(l.g.DataRowOf(0), "Num", 40);
  EXPECT_EQ(l.g.FooterText(1), "46");
  // Emptying the table ends the filter, so the new row is shown without being picked.
  l.t.EmptyTable();
  l.t.Append({{"Code", "n"}});
  EXPECT_FALSE(l.g.HasRowFilter());
  EXPECT_EQ(l.Shown(), QStringList{"n"});
}

TEST_F(GridFilter, SetDataShowsEveryRowAgain) {
  TDataGrid g;
  g.AddColumn("x", "x");
  std::vector<QVector<QVariant>> rows = {{1}, {2}, {3}};
  // The same rows are used for both result sets. The second SetData drops the filter and shows all
  // three again.
  g.SetData(std::make_shared<TResultSet>(QStringList{"x"}, rows));
  g.SetRowFilter({2});
  EXPECT_EQ(g.RowCount(), 1);
  g.SetData(std::make_shared<TResultSet>(QStringList{"x"}, rows));
  EXPECT_EQ(g.RowCount(), 3);
  EXPECT_FALSE(g.HasRowFilter());
}
