// The data grid: footers, current row, sorting, row rules, tick boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "data_grid.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {

// A bill's line table as the document windows declare it.
struct Bill {
  // A bill's lines. TotalMoney is calculated as RPrice × ICount and summed in the 小计 footer.
  // RPrice has a format but no footer.
  TMemTable t;
  TDataGrid g;
  Bill() {
    t.AddField("GoodsID", TFieldType::String, 30);
    t.AddField("GoodsName", TFieldType::String, 50);
    t.AddField("ICount", TFieldType::Integer);
    t.AddField("RPrice", TFieldType::Currency);
    t.AddCalcField("TotalMoney", TFieldType::Currency,
                   [](const TMemTable& m, int r) { return (m.Cur(r, "RPrice") * m.Int(r, "ICount")).ToVariant(); });
    t.AddField("Remark", TFieldType::String, 100);
    g.AddColumn("GoodsID", QString::fromUtf8("商品编码")).FooterText(QString::fromUtf8("合计"));
    g.AddColumn("GoodsName", QString::fromUtf8("商品名称")).FooterCount(QString::fromUtf8("共：0个记录"));
    g.AddColumn("ICount", QString::fromUtf8("数量")).FooterSum();
    g.AddColumn("RPrice", QString::fromUtf8("单价")).Format(QString::fromUtf8("￥0.00"));
    g.AddColumn("TotalMoney", QString::fromUtf8("小计")).Format(QString::fromUtf8("￥0.00")).FooterSum();
    g.AddColumn("Remark", QString::fromUtf8("备注"));
    g.SetDataSet(&t);
  }
  int Add(const char* id, int n, double price) {
    // Each line gets its code as ID and the code plus "-name" as its name. The fields left out
    // stay NULL.
    return t.Append({{"GoodsID", id}, {"GoodsName", QString(id) + "-name"}, {"ICount", n}, {"RPrice", price}});
  }
};

}  // namespace

class Grid : public TaviTest {};

TEST_F(Grid, FooterSumsAndCountsFollowInsertsEditsAndDeletes) {
  Bill b;
  EXPECT_EQ(b.g.FooterText(0), QString::fromUtf8("合计"));
  EXPECT_EQ(b.g.FooterText(1), QString::fromUtf8("共：0个记录"));
  // With no rows, the count footer shows 0 in its text and the money sum shows ￥0.00.
  EXPECT_EQ(b.g.FooterText(4), QString::fromUtf8("￥0.00"));
  b.Add("A1", 2, 59.9);
  b.Add("A2", 1, 0.1);
  b.Add("A3", 3, 0.2);
  EXPECT_EQ(b.g.FooterText(1), QString::fromUtf8("共：3个记录"));
  // The quantities are 2 + 1 + 3 = 6.
  EXPECT_EQ(b.g.FooterText(2), "6");
  // The totals are 2 × 59.9 + 1 × 0.1 + 3 × 0.2 = 119.8 + 0.1 + 0.6 = 120.50.
  EXPECT_EQ(b.g.FooterText(4), QString::fromUtf8("￥120.50"));
  // Money counts ten-thousandths, so 120.50 is 1205000 units, with no binary drift from 0.1 or
  // 0.2.
  EXPECT_EQ(b.g.FooterSum("TotalMoney"), Money::FromUnits(1205000));  // exact: 119.8 + 0.1 + 0.6
  EXPECT_EQ(b.g.FooterText(3), "");                                    // no footer declared
  // Data row 1 is A2. With quantity 10 the quantities are 2 + 10 + 3 = 15, and its total becomes
  // 1.0, giving 119.8 + 1.0 + 0.6 = 121.40.
  b.t.SetValue(1, "ICount", 10);
  EXPECT_EQ(b.g.FooterText(2), "15");
  EXPECT_EQ(b.g.FooterText(4), QString::fromUtf8("￥121.40"));
  // Removing A1 leaves two rows and a total of 1.0 + 0.6 = 1.60.
  b.t.Delete(0);
  EXPECT_EQ(b.g.FooterText(1), QString::fromUtf8("共：2个记录"));
  EXPECT_EQ(b.g.FooterText(4), QString::fromUtf8("￥1.60"));
  b.t.EmptyTable();
  EXPECT_EQ(b.g.FooterText(2), "0");
  // A default Money compares equal to the empty table's sum.
  EXPECT_EQ(b.g.FooterSum("TotalMoney"), Money());
}

TEST_F(Grid, MoneyWithoutFormatShowsTheSettingsDecimals) {
  // The setting is changed before the grid is built. Once the column's format is cleared, a money
  // value is shown with that many decimals.
  SysSet().FMoneyDecimal = 1;
  Bill b;
  b.Add("A1", 1, 12.35);
  // The column is edited in place, and UpdateColumns makes the grid use the empty format. Then
  // 12.35 shows as 12.4 in both CellText and the model's display text.
  b.g.Column(3).format.clear();
  b.g.UpdateColumns();
  EXPECT_EQ(b.g.CellText(0, 3), "12.4");
  EXPECT_EQ(b.g.View()->model()->index(0, 3).data().toString(), "12.4");
}

TEST_F(Grid, CurrentRowIsReadByFieldNameAlsoAfterSorting) {
  Bill b;
  b.Add("C", 1, 30);
  b.Add("A", 1, 10);
  b.Add("B", 1, 20);
  // No row is current before one is set, and a field read then gives an invalid QVariant.
  EXPECT_EQ(b.g.CurrentRow(), -1);
  EXPECT_FALSE(b.g.Field("GoodsID").isValid());
  // SetCurrentRow takes a data row: row 1 is "A". Field names are matched without regard to case.
  b.g.SetCurrentRow(1);
  EXPECT_EQ(b.g.FieldStr("goodsid"), "A");
  EXPECT_EQ(b.g.FieldCur("TotalMoney"), Money::FromInt(10));
  // After sorting, data row 1 ("A") is view row 0. The current row stays the same data row, not
  // the same view position.
  b.g.SortBy(0, Qt::AscendingOrder);  // A, B, C
  EXPECT_EQ(b.g.FieldStr("GoodsID"), "A");  // the same row stays current
  EXPECT_EQ(b.g.ViewRowOf(1), 0);
  // View row 2 holds "C", which is data row 0, so a move in the view changes CurrentRow to that
  // data row.
  b.g.View()->setCurrentIndex(b.g.View()->model()->index(2, 0));  // the user moves to the last line
  EXPECT_EQ(b.g.CurrentRow(), 0);
  EXPECT_EQ(b.g.FieldStr("GoodsID"), "C");
}

TEST_F(Grid, SortsNumbersAsNumbersAndKeepsMappingThroughInsertsAndDeletes) {
  Bill b;
  // The data rows are X9, X10, XN (no quantity) and X2. Sorting quantities as text would put 10
  // before 2 and 9.
  b.Add("X9", 9, 1);
  b.Add("X10", 10, 1);
  b.t.Append({{"GoodsID", "XN"}});  // no quantity
  b.Add("X2", 2, 1);
  b.g.SortBy(2, Qt::AscendingOrder);
  QStringList order;
  for (int v = 0; v < b.g.RowCount(); ++v) order << b.g.CellText(v, 0);
  // The NULL quantity sorts first ascending and last descending.
  EXPECT_EQ(order, QStringList({"XN", "X2", "X9", "X10"}));
  b.g.SortBy(2, Qt::DescendingOrder);
  EXPECT_EQ(b.g.CellText(0, 0), "X10");
  EXPECT_EQ(b.g.CellText(3, 0), "XN");
  // A new line of a sorted list comes at its end; a deletion takes the right row.
  b.Add("X5", 5, 1);
  // X5 is data row 4. It is not placed among the sorted rows but appended as the fifth view row.
  EXPECT_EQ(b.g.CellText(4, 0), "X5");
  b.t.Delete(1);  // X10 (data row 1)
  order.clear();
  for (int v = 0; v < b.g.RowCount(); ++v) order << b.g.CellText(v, 0);
  // The remaining rows keep their view order, with X10 removed and X5 still last. The loop below
  // checks that ViewRowOf and DataRowOf stay inverse for every view row.
  EXPECT_EQ(order, QStringList({"X9", "X2", "XN", "X5"}));
  for (int v = 0; v < b.g.RowCount(); ++v) EXPECT_EQ(b.g.ViewRowOf(b.g.DataRowOf(v)), v);
  // A click on a title sorts too.
  b.g.View()->horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(b.g.SortColumn(), 0);
  EXPECT_EQ(b.g.CellText(0, 0), "X2");
}

class GridDemo : public TaviDemoTest {};

TEST_F(GridDemo, ShowsAQueryWithRuleColoursRepeatsOnceAndTickBoxes) {
  TDataGrid g;
  // Merge shows a value equal to the one in the row above as empty text, while CellText still
  // returns it.
  g.AddColumn("Unit", QString::fromUtf8("单位")).Merge();
  g.AddColumn("StyleID", QString::fromUtf8("款号"));
  g.AddColumn("GoodsName", QString::fromUtf8("商品名称")).FooterCount(QString::fromUtf8("合计：0条记录"));
  // "售价|售价1" puts the column under the group 售价. The header itself shows only the sub-title.
  g.AddColumn("SalePrice1", QString::fromUtf8("售价|售价1")).Format(QString::fromUtf8("￥0.00")).FooterSum();
  g.AddColumn("SalePrice2", QString::fromUtf8("售价|售价2")).Format(QString::fromUtf8("￥0.00"));
  g.AddColumn("IsUsed", QString::fromUtf8("在用")).CheckBox();
  g.AddColumn("CostPrice", QString::fromUtf8("成本")).Hidden();
  // Rows whose GoodsName contains "裤" get a red foreground. The check below reads column 1, so the
  // colour covers the whole row, not only the rule's column.
  g.SetRowColorRule("GoodsName", QString::fromUtf8("裤"));
  // The query adds a constant IsUsed of 1 to feed the tick-box column.
  g.SetData(RunSql("select T1.*, 1 as IsUsed from goodsinfo T1 order by Unit, StyleID"));
  const int n = int(Num("select count(*) from goodsinfo"));
  ASSERT_EQ(g.RowCount(), n);
  EXPECT_EQ(g.FooterText(2), QString::fromUtf8("合计：%1条记录").arg(n));
  EXPECT_EQ(g.FooterSum("SalePrice1"), Money::FromVariant(DM().Scalar("select sum(SalePrice1) from goodsinfo")));
  QAbstractItemModel* m = g.View()->model();
  // A unit repeated from the row above is shown once.
  EXPECT_FALSE(m->index(0, 0).data().toString().isEmpty());
  EXPECT_TRUE(m->index(1, 0).data().toString().isEmpty());
  EXPECT_EQ(g.CellText(1, 0), g.CellText(0, 0));  // the value itself is still there
  // Rows whose name holds "裤" are red, the others keep the default colour.
  int red = 0;
  for (int v = 0; v < n; ++v) {
    const bool trousers = g.CellText(v, 2).contains(QString::fromUtf8("裤"));
    EXPECT_EQ(m->index(v, 1).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), trousers);
    red += trousers;
  }
  EXPECT_GT(red, 0);
  // Two-level titles, hidden columns, tick boxes.
  EXPECT_TRUE(g.HasGroupTitles());
  EXPECT_EQ(g.Column(3).Group(), QString::fromUtf8("售价"));
  EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("售价1"));
  EXPECT_TRUE(g.View()->isColumnHidden(6));
  // CostPrice is model column 6. It is hidden in the view and left out of VisibleColumns.
  EXPECT_EQ(g.VisibleColumns(), QList<int>({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(m->index(0, 5).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  // The grid is read-only by default, so even the tick box refuses a change until its column is
  // made writable.
  EXPECT_FALSE(m->setData(m->index(0, 5), Qt::Unchecked, Qt::CheckStateRole));  // read-only grid
  g.Column(5).ReadOnly(false);
  EXPECT_TRUE(m->setData(m->index(0, 5), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(m->index(0, 5).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
  // A new query replaces the rows and keeps the columns and the sort.
  g.SortBy(1, Qt::DescendingOrder);
  g.SetData(RunSql("select T1.*, 0 as IsUsed from goodsinfo T1 where StyleID like 'A00%'"));
  EXPECT_EQ(g.RowCount(), int(Num("select count(*) from goodsinfo where StyleID like 'A00%'")));
  EXPECT_EQ(g.CellText(0, 1), Str("select max(StyleID) from goodsinfo where StyleID like 'A00%'"));
  // A null result set empties the grid, and the count footer goes back to 0.
  g.SetData(nullptr);
  EXPECT_EQ(g.RowCount(), 0);
  EXPECT_EQ(g.FooterText(2), QString::fromUtf8("合计：0条记录"));
}

TEST_F(Grid, EditsGoThroughNumberBoxesAndCommitHooks) {
  Bill b;
  // Edits are off by default. The commit hook on the quantity column receives the data row of each
  // committed edit.
  b.g.SetReadOnly(false);
  QList<int> committed;
  b.g.Column(2).OnCommit([&](int row) { committed << row; });
  b.Add("A1", 1, 10);
  b.g.show();
  QAbstractItemModel* m = b.g.View()->model();
  // A calculated field cannot be edited even in a writable grid.
  EXPECT_FALSE(m->flags(m->index(0, 4)) & Qt::ItemIsEditable);  // calculated
  b.g.View()->edit(m->index(0, 2));
  QApplication::processEvents();
  // The editor is found as the focused widget once the events from edit have run.
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->inherits("TNumEdit"));
  // The number editor refuses "x". Backspace then clears the old quantity 1, so the typed 4 stands
  // alone.
  QTest::keyClicks(editor, "x");  // refused
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, "4");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on a queued call
  EXPECT_EQ(b.t.Int(0, "ICount"), 4);
  EXPECT_EQ(committed, QList<int>({0}));
  // The new total is 4 × 10 = 40.00.
  EXPECT_EQ(b.g.FooterText(4), QString::fromUtf8("￥40.00"));
}

TEST_F(Grid, FixedLeadingColumnsStayInTheirOwnView) {
  Bill b;
  b.Add("A1", 1, 10);
  // Two leading columns go into a child QTableView. The width of 300 is narrower than the six
  // columns, so the main view can scroll sideways.
  b.g.SetFrozenCols(2);
  b.g.resize(300, 200);
  b.g.show();
  QApplication::processEvents();
  auto* frozen = b.g.View()->findChild<QTableView*>();
  ASSERT_TRUE(frozen);
  EXPECT_FALSE(frozen->isColumnHidden(0));
  EXPECT_FALSE(frozen->isColumnHidden(1));
  EXPECT_TRUE(frozen->isColumnHidden(2));
  // Both views share one selection model, so a row picked in either is picked in both.
  EXPECT_EQ(frozen->selectionModel(), b.g.View()->selectionModel());
  b.g.View()->horizontalScrollBar()->setValue(b.g.View()->horizontalScrollBar()->maximum());
  // Scrolling the main view to its end leaves the frozen view at 0.
  EXPECT_EQ(frozen->horizontalScrollBar()->value(), 0);
}
