// The label window: bought goods of a period into the print list, the
// price level, the layout values, and the sheet as a PDF.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "data_grid.h"
#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "period_picker.h"
#include "print_goods_bar_frm.h"
#include "supplier_frm.h"
#include "app_env.h"
#include <QProcess>
#include "shots.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "tree_fill.h"

namespace {
// U builds a QString from a UTF-8 literal, so Chinese names and messages compare exactly.
QString U(const char* s) { return QString::fromUtf8(s); }

class PrintBarTest : public TaviTest {
 protected:
  // The test copies GoodsBar.html into Home()/report. The data is two styles with one variant each
  // and two suppliers. The purchases are CG1 today from S1 (A1RM 2, B2BL 1) and CG2 two months ago
  // from S2 (B2BL 5). There is also a sale, XS1, today; the lists must leave it out.
  void SetUp() override {
    TaviTest::SetUp();
    QDir().mkpath(Home() + "report");
    QFile::copy(QStringLiteral(TAVI_TEST_SOURCE_DIR) + "/../../report/GoodsBar.html", Home() + "report/GoodsBar.html");
    DM().Exec("insert into goodscategory(categoryid,category,parentid) values('001',:a,'0'),('002',:b,'0')",
              {U("上衣"), U("裤子")});
    DM().Exec("insert into Supplierinfo(Supplierid,Supplier) values('S1',:a),('S2',:b)", {U("海风服饰"), U("山水")});
    DM().Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,SalePrice1,SalePrice2) values"
              "('A1',:a,'CS','001',128,110),('B2',:b,'CK','002',59.5,50)",
              {U("衬衫"), U("长裤")});
    DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode) values"
              "('A1','A1RM',:r,'M','6901234567892'),('B2','B2BL',:k,'L','')",
              {U("红"), U("黑")});
    const QString now = QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00";
    const QString old = QDate::currentDate().addMonths(-2).toString("yyyy-MM-dd") + " 10:00:00";
    DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID) values('CG1',:d,:t,'S1'),('CG2',:o,:t2,'S2'),"
              "('XS1',:d2,:s,'C1')",
              {now, U("采购进货"), old, U("采购进货"), now, U("销售出库")});
    DM().Exec("insert into transdetail(TransCode,GoodsID,num) values('CG1','A1RM',2),('CG1','B2BL',1),('CG2','B2BL',5),"
              "('XS1','A1RM',9)");
  }
  void TearDown() override {
    // Clearing the hook keeps one test's dialog answers from reaching the next test's dialogs.
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
  // Collects the display text of one field for every grid row, in grid order, so whole columns
  // compare in one step.
  static QStringList Column(TDataGrid* g, const char* field) {
    QStringList out;
    for (int v = 0; v < g->RowCount(); ++v) out << g->CellText(v, g->ColumnOf(field));
    return out;
  }
};

TEST_F(PrintBarTest, GoodsListShowsWhatWasBoughtInThePeriod) {
  TPrintGoodsBarFrm f;
  // Today: the purchase of today only (sales never count).
  EXPECT_EQ(Column(f.DBGridEh_List, "goodsid"), (QStringList{"A1RM", "B2BL"}));
  EXPECT_EQ(Column(f.DBGridEh_List, "num"), (QStringList{"2", "1"}));
  EXPECT_EQ(Column(f.DBGridEh_List, "saleprice"), (QStringList{U("￥128.00"), U("￥59.50")}));
  EXPECT_EQ(Column(f.DBGridEh_List, "supplier"), (QStringList{U("海风服饰"), U("海风服饰")}));
  // Every period: one row per variant and supplier.
  f.Period->SetPeriod(U("所有"));
  f.BitBtn1Click();
  EXPECT_EQ(Column(f.DBGridEh_List, "num"), (QStringList{"2", "1", "5"}));
  // A supplier, a category, a search text (bound: a wildcard finds nothing).
  f.txtClient->setText(U("山水"));
  f.BitBtn1Click();
  EXPECT_EQ(Column(f.DBGridEh_List, "num"), QStringList{"5"});
  f.txtClient->clear();
  f.TVClick(f.TV->findItems(U("上衣"), Qt::MatchRecursive).value(0));
  EXPECT_EQ(Column(f.DBGridEh_List, "goodsid"), QStringList{"A1RM"});
  f.TVClick(f.RootNode);
  // "ck" finds the style whose JianMa is CK, matching case-insensitively. A "%" is bound as text
  // and matches no row.
  f.Edit1->setText("ck");
  f.BitBtn1Click();
  EXPECT_EQ(Column(f.DBGridEh_List, "goodsid"), (QStringList{"B2BL", "B2BL"}));
  f.Edit1->setText("%");
  f.BitBtn1Click();
  EXPECT_EQ(f.DBGridEh_List->RowCount(), 0);
}

TEST_F(PrintBarTest, PrintListPriceLevelF3AndTheSheet) {
  TPrintGoodsBarFrm f;
  f.show();
  QApplication::setActiveWindow(&f);
  // AddAll copies the goods list into the print list, and the footer reports the row count.
  f.AddAll();
  EXPECT_EQ(Column(f.DBGridEh1, "goodsid"), (QStringList{"A1RM", "B2BL"}));
  EXPECT_EQ(f.DBGridEh1->FooterText(1), U("2条记录"));
  // The price level: both lists follow.
  f.ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(Column(f.DBGridEh1, "saleprice"), (QStringList{U("￥110.00"), U("￥50.00")}));
  EXPECT_EQ(Column(f.DBGridEh_List, "saleprice"), (QStringList{U("￥110.00"), U("￥50.00")}));
  // F3 opens a filter over the goods list.
  QTest::keyClick(&f, Qt::Key_F3);
  EXPECT_TRUE(f.txtFilter->isVisible());
  QTest::keyClicks(f.txtFilter, "b2");
  EXPECT_EQ(Column(f.DBGridEh_List, "goodsid"), QStringList{"B2BL"});
  fixture::SaveShot(f, "print_goods_bar");
  // The sheet: 3 labels (2 + 1), 3 across, the layout values kept.
  f.seItemCount->setValue(3);
  f.seItemJianGe->setValue(180);
  ASSERT_TRUE(f.ExportPdf(Home() + "sheet.pdf"));
  EXPECT_EQ(SysSet().FiItemCount, 3);
  EXPECT_EQ(SysSet().FiItemJianGe, 180);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  EXPECT_EQ(SysSet().FiItemCount, 3);
  TPrintGoodsBarFrm again;
  EXPECT_EQ(again.seItemJianGe->value(), 180);
  // pdftotext extracts the text of the sheet. The barcode of A1RM is found twice, once for each of
  // its 2 labels. B2BL has an empty barcode, and its code is found once for its single label.
  QProcess p;
  p.start("pdftotext", {Home() + "sheet.pdf", "-"});
  ASSERT_TRUE(p.waitForFinished());
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_EQ(text.count("6901234567892"), 2);
  EXPECT_EQ(text.count("B2BL"), 1);
  EXPECT_TRUE(text.contains(U("￥110.00")));
  // Removing.
  f.DBGridEh1->SetCurrentRow(0);
  f.RemoveCurrent();
  EXPECT_EQ(Column(f.DBGridEh1, "goodsid"), QStringList{"B2BL"});
  f.RemoveAll();
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  // An empty print list refuses the export and shows a message.
  EXPECT_FALSE(f.ExportPdf(Home() + "empty.pdf"));
  EXPECT_EQ(LastText(), U("打印列表中没有商品！"));
}

TEST_F(PrintBarTest, SupplierPickerFillsTheBox) {
  TPrintGoodsBarFrm f;
  f.Period->SetPeriod(U("所有"));
  // The hook picks the second supplier row and accepts. Over every period, the chosen supplier
  // then leaves one goods row.
  ui::SetModalHook([](QDialog* d) {
    auto* s = qobject_cast<TSelSupplierFrm*>(d);
    EXPECT_TRUE(s);
    if (!s) return 0;
    s->DBGridEh_supp->SetCurrentRow(1);
    return int(QDialog::Accepted);
  });
  f.txtClient->ClickButton();
  EXPECT_FALSE(f.txtClient->text().isEmpty());
  f.BitBtn1Click();
  EXPECT_EQ(f.DBGridEh_List->RowCount(), 1);
}

}  // namespace
