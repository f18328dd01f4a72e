// The goods entry frames in their modes: look-ups, the matrix and its cell
// check, the lines they hand over, and that both price alike.
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "data_grid.h"
#include "edits.h"
#include "entry_fixture.h"
#include "mem_table.h"
#include "post_test_util.h"
#include "stock_in_goods_frame.h"
#include "sys_set.h"

namespace {
Money M(double v) { return Money::FromDouble(v); }

class EntryFrameTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    entrytest::MakeStyleT100();
    EntrySeams() = TEntrySeams{};
  }
  void TearDown() override {
    EntrySeams() = TEntrySeams{};
    owner.reset();
    TaviDemoTest::TearDown();
  }
  // A frame of each kind in a window, both reporting into `got`.
  void Make(TEntryMode mode, TEntryHost host = {}) {
    owner = std::make_unique<QWidget>();
    auto* lay = new QVBoxLayout(owner.get());
    code = new TStockInGoodsFrame(mode, owner.get());
    matrix = new TStockInGoodsVFrame(mode, owner.get());
    lay->addWidget(code);
    lay->addWidget(matrix);
    // The window takes the lines into `got` (or refuses them while `take` is false).
    host.AddLines = [this](const QVector<TEntryLine>& l) {
      if (take) got += l;
      return take;
    };
    for (TEntryFrame* f : std::initializer_list<TEntryFrame*>{code, matrix}) {
      f->FParFrm = owner.get();
      f->SetHost(host);
      f->Clear(false);
    }
    owner->resize(900, 600);
    owner->show();
    owner->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
  }
  void Scan(const QString& text) {
    code->txtGoodsID->setText(text);
    code->txtGoodsIDKeyPress();
  }
  void Style(const QString& text) {
    matrix->txtStyleID->setText(text);
    matrix->txtStyleIDKeyPress();
  }
  std::unique_ptr<QWidget> owner;
  TStockInGoodsFrame* code = nullptr;
  TStockInGoodsVFrame* matrix = nullptr;
  QVector<TEntryLine> got;
  bool take = true;
};

TEST_F(EntryFrameTest, CodeFrameFillsFromTheLastPurchasePriceAndHandsOverASignedLine) {
  int sign = 1;
  TEntryHost host;
  host.Sign = [&] { return sign; };
  Make(TEntryMode::Purchase, host);
  EXPECT_EQ(code->lbNum->text(), U("进货数量："));
  EXPECT_EQ(code->lbPrice->text(), U("进    价："));
  EXPECT_FALSE(code->cneRebate->isVisible());
  Scan("6900000000012");
  ASSERT_TRUE(code->HasGoods());
  EXPECT_EQ(code->txtGoodsID->text(), "T100RM");
  EXPECT_EQ(code->txtColorName->text(), U("红色"));
  EXPECT_EQ(code->txtCategory->text(), U("T恤"));
  EXPECT_EQ(code->ATCInprice->Value(), M(50));
  EXPECT_EQ(code->cneStorageCount->IntValue(), 5);
  EXPECT_TRUE(code->ATCInprice->hasFocus());
  // Enter in the price goes to the quantity, Enter there to the add button.
  QTest::keyClick(code->ATCInprice, Qt::Key_Return);
  EXPECT_TRUE(code->cnNum->hasFocus());
  code->cnNum->SetValue(3);
  code->ATCInprice->SetValue(M(48.5));
  EXPECT_EQ(code->aceTotal->Value(), M(145.5));
  QTest::keyClick(code->cnNum, Qt::Key_Return);
  EXPECT_TRUE(code->btnAdd->hasFocus());
  QTest::keyClick(code->btnAdd, Qt::Key_Return);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].GoodsID, "T100RM");
  EXPECT_EQ(got[0].SizeName, "M");
  EXPECT_EQ(got[0].Price, M(48.5));
  EXPECT_EQ(got[0].ICount, 3);
  EXPECT_EQ(got[0].TotalMoney, M(145.5));
  // Cleared, quantity 1 again, focus back in the code box.
  EXPECT_TRUE(code->txtGoodsID->text().isEmpty());
  EXPECT_FALSE(code->HasGoods());
  EXPECT_EQ(code->cnNum->IntValue(), 1);
  EXPECT_TRUE(code->txtGoodsID->hasFocus());
  // A return: quantity and amount turn negative.
  sign = -1;
  Scan("t100rs");
  code->cnNum->SetValue(2);
  code->btnAddClick();
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[1].ICount, -2);
  EXPECT_EQ(got[1].TotalMoney, M(-100));
}

TEST_F(EntryFrameTest, CodeFrameRefusals) {
  bool supplier = true;
  TEntryHost host;
  host.CheckPartyForAdd = [&] {
    if (!supplier) msg::Error(U("请选择供货商！"));
    return supplier;
  };
  Make(TEntryMode::Purchase, host);
  const struct {
    const char* what;
    std::function<void()> setup;
    const char* message;
  } cases[] = {
      {"no supplier", [&] { supplier = false; }, "请选择供货商！"},
      {"no code", [&] { code->txtGoodsID->clear(); }, "请填写商品编号！"},
      {"typed, never looked up", [&] { code->txtGoodsID->setText("T100RS"); }, "请按回车键查找商品编号！"},
      {"edited after the look-up",
       [&] {
         Scan("T100RS");
         QTest::keyClick(code->txtGoodsID, Qt::Key_M);
       },
       "请按回车键查找商品编号！"},
      {"quantity 0",
       [&] {
         Scan("T100RS");
         code->cnNum->SetValue(0);
       },
       "商品数量不能为0！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    supplier = true;
    code->Clear(false);
    c.setup();
    ClearMessages();
    EXPECT_FALSE(code->btnAddClick());
    EXPECT_EQ(LastText(), U(c.message));
    EXPECT_TRUE(got.isEmpty());
  }
  // Not found: the message, the box as typed.
  ClearMessages();
  Scan("NO-SUCH");
  EXPECT_EQ(LastText(), U("无此商品信息！"));
  EXPECT_EQ(code->txtGoodsID->text(), "NO-SUCH");
  // A typed "%" is a character, not a wildcard.
  ClearMessages();
  Scan("%");
  EXPECT_EQ(LastText(), U("无此商品信息！"));
}

TEST_F(EntryFrameTest, SeveralHitsOpenThePickerAndThePickIsExact) {
  Make(TEntryMode::Purchase);
  int askedTag = -1;
  QString asked;
  EntrySeams().pickGoods = [&](QWidget*, int tag, const QString& text) {
    askedTag = tag;
    asked = text;
    return QString("T100BS");
  };
  Scan("T100");
  EXPECT_EQ(askedTag, 0);
  EXPECT_EQ(asked, "T100");
  EXPECT_EQ(code->txtGoodsID->text(), "T100BS");
  EXPECT_EQ(code->txtColorName->text(), U("黑色"));
  // The matrix: a style not found exactly opens the picker in style mode.
  Style(U("测试"));
  EXPECT_EQ(askedTag, 1);
  EXPECT_EQ(asked, U("测试"));
  EXPECT_FALSE(matrix->HasStyle());  // the picked "T100BS" is no style
  EntrySeams().pickGoods = [&](QWidget*, int, const QString&) { return QString("T100"); };
  Style(U("测试"));
  EXPECT_TRUE(matrix->HasStyle());
}

TEST_F(EntryFrameTest, MatrixOfAStyleAndItsCellCheck) {
  Make(TEntryMode::Purchase);
  Style("T100");
  ASSERT_TRUE(matrix->HasStyle());
  EXPECT_EQ(matrix->Sizes(), (QStringList{"M", "S"}));  // text order
  ASSERT_EQ(matrix->MemTableEh1->RecordCount(), 2);
  EXPECT_EQ(matrix->MemTableEh1->Str(0, "ColorName"), U("红色"));
  EXPECT_EQ(matrix->MemTableEh1->Str(1, "ColorName"), U("黑色"));
  EXPECT_EQ(matrix->cneStorageCount->IntValue(), 20);
  EXPECT_EQ(matrix->acePrice->Value(), M(50));
  EXPECT_EQ(matrix->DBG_C_S->Column(1).title, U("尺码|M"));
  // 黑色 has no M: refused, the cell keeps its value.
  ClearMessages();
  EXPECT_FALSE(matrix->SetCell(1, "M", 4));
  EXPECT_EQ(LastText(), U("黑色下没有尺码M"));
  EXPECT_TRUE(matrix->MemTableEh1->IsNull(1, "M"));
  // A row without colour.
  matrix->MemTableEh1->Append({});
  EXPECT_FALSE(matrix->SetCell(2, "S", 1));
  EXPECT_EQ(LastText(), U("请先选择颜色再填写数量！"));
  // Through the grid's own commit.
  const QModelIndex i = matrix->DBG_C_S->View()->model()->index(1, 1);
  matrix->DBG_C_S->View()->model()->setData(i, 7);
  EXPECT_EQ(LastText(), U("黑色下没有尺码M"));
  EXPECT_TRUE(matrix->MemTableEh1->IsNull(1, "M"));
  EXPECT_TRUE(matrix->SetCell(0, "M", 3));
  EXPECT_EQ(matrix->MemTableEh1->Int(0, "Total"), 3);
  EXPECT_EQ(matrix->DBG_C_S->FooterText(0), U("合计：3条"));
  // Delete removes the current matrix row without asking.
  matrix->DBG_C_S->SetCurrentRow(2);
  matrix->DBG_C_S->View()->setFocus();
  QTest::keyClick(matrix->DBG_C_S->View(), Qt::Key_Delete);
  EXPECT_EQ(matrix->MemTableEh1->RecordCount(), 2);
  // Editing the style box drops the matrix.
  QTest::keyClick(matrix->txtStyleID, Qt::Key_X);
  EXPECT_FALSE(matrix->HasStyle());
  EXPECT_EQ(matrix->MemTableEh1->RecordCount(), 0);
}

TEST_F(EntryFrameTest, MatrixLinesInRowOrderSkippingEmptyAndZeroCells) {
  TEntryHost host;
  host.Sign = [] { return 1; };
  Make(TEntryMode::Purchase, host);
  ClearMessages();
  matrix->btnAddClick();
  EXPECT_EQ(LastText(), U("请填写商品款号！"));
  Style("T100");
  matrix->btnAddClick();
  EXPECT_EQ(LastText(), U("请添加采购商品！"));
  ASSERT_TRUE(matrix->SetCell(0, "M", 3));
  ASSERT_TRUE(matrix->SetCell(0, "S", 0));
  ASSERT_TRUE(matrix->SetCell(1, "S", -1));
  matrix->acePrice->SetValue(M(52));
  ASSERT_TRUE(matrix->btnAddClick());
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].GoodsID, "T100RM");
  EXPECT_EQ(got[0].ICount, 3);
  EXPECT_EQ(got[0].TotalMoney, M(156));
  EXPECT_EQ(got[1].GoodsID, "T100BS");
  EXPECT_EQ(got[1].ColorName, U("黑色"));
  EXPECT_EQ(got[1].SizeName, "S");
  EXPECT_EQ(got[1].ICount, -1);
  EXPECT_EQ(got[1].TotalMoney, M(-52));
  EXPECT_FALSE(matrix->HasStyle());
  EXPECT_TRUE(matrix->txtStyleID->hasFocus());
  // A colour changed after the quantity was typed is caught on adding.
  Style("T100");
  ASSERT_TRUE(matrix->SetCell(0, "M", 1));
  matrix->MemTableEh1->SetValue(0, "ColorName", U("黑色"));
  ClearMessages();
  EXPECT_FALSE(matrix->btnAddClick());
  EXPECT_EQ(LastText(), U("黑色下没有尺码M"));
  EXPECT_EQ(got.size(), 2);
}

TEST_F(EntryFrameTest, BothFramesPriceTheSameGoodsAlike) {
  // Wholesale prices with a factor: the discounted price is rounded once and
  // the amount is that price times the quantity, in both frames.
  pricing::TPriceTerms terms;
  terms.Level = 1;  // 89.90
  terms.Rebate = 0.88;
  terms.Decimals = 2;
  TEntryHost host;
  host.Terms = [&] { return terms; };
  SysSet().FbZearSale = true;
  for (TEntryMode mode : {TEntryMode::Purchase, TEntryMode::Wholesale, TEntryMode::StockChange}) {
    SCOPED_TRACE(static_cast<int>(mode));
    got.clear();
    terms.Kind = mode == TEntryMode::Wholesale ? pricing::TPriceKind::Sale
                 : mode == TEntryMode::Purchase ? pricing::TPriceKind::Purchase
                                                : pricing::TPriceKind::Cost;
    Make(mode, host);
    Scan("T100RM");
    code->cnNum->SetValue(3);
    ASSERT_TRUE(code->btnAddClick());
    Style("T100");
    ASSERT_TRUE(matrix->SetCell(0, "M", 3));
    ASSERT_TRUE(matrix->btnAddClick());
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].TotalMoney, got[1].TotalMoney);
    EXPECT_EQ(got[0].RPrice, got[1].RPrice);
    EXPECT_EQ(got[0].Rebate, got[1].Rebate);
    if (mode == TEntryMode::Wholesale) {
      EXPECT_EQ(got[0].RPrice, M(79.11));   // 89.90 x 0.88 = 79.112
      EXPECT_EQ(got[0].TotalMoney, M(237.33));
      EXPECT_EQ(code->lbNum->text(), U("销售数量："));
    } else {
      EXPECT_EQ(got[0].TotalMoney, mode == TEntryMode::Purchase ? M(150) : M(120));
      EXPECT_EQ(got[0].Rebate, 1);
    }
  }
}

TEST_F(EntryFrameTest, WholesaleChecksStockOverTheListedLines) {
  SysSet().FbZearSale = false;
  QVector<pricing::TStockNeed> listed;
  int sign = 1;
  TEntryHost host;
  host.Sign = [&] { return sign; };
  host.Terms = [] { return pricing::TPriceTerms{}; };
  host.ListedLines = [&] { return listed; };
  Make(TEntryMode::Wholesale, host);
  EXPECT_TRUE(code->cneRebate->isVisible());
  EXPECT_EQ(code->cnSaleNum, code->cnNum);
  // 5 of 红色-M in stock: 3 listed + 3 more is too many.
  listed = {{"T100RM", "x", 3}};
  Scan("T100RM");
  code->cnNum->SetValue(3);
  ClearMessages();
  EXPECT_FALSE(code->btnAddClick());
  EXPECT_EQ(LastText(), U("停止销售，库存不足！"));
  code->cnNum->SetValue(2);
  EXPECT_TRUE(code->btnAddClick());
  // A return is never refused for stock.
  sign = -1;
  Scan("T100RM");
  code->cnNum->SetValue(30);
  EXPECT_TRUE(code->btnAddClick());
  EXPECT_EQ(got.back().ICount, -30);
}

// Lines the window refuses leave the frames as they were: the code, price
// and quantity, the style and every cell of the matrix.
TEST_F(EntryFrameTest, LinesTheWindowRefusesKeepTheInput) {
  Make(TEntryMode::Purchase);
  take = false;
  Scan("T100RM");
  code->ATCInprice->SetValue(M(48));
  code->cnNum->SetValue(3);
  EXPECT_FALSE(code->btnAddClick());
  EXPECT_TRUE(code->HasGoods());
  EXPECT_EQ(code->txtGoodsID->text(), "T100RM");
  EXPECT_EQ(code->ATCInprice->Value(), M(48));
  EXPECT_EQ(code->cnNum->IntValue(), 3);
  Style("T100");
  ASSERT_TRUE(matrix->SetCell(0, "M", 3));
  ASSERT_TRUE(matrix->SetCell(1, "S", 2));
  EXPECT_FALSE(matrix->btnAddClick());
  EXPECT_TRUE(matrix->HasStyle());
  EXPECT_EQ(matrix->MemTableEh1->Int(0, "M"), 3);
  EXPECT_EQ(matrix->MemTableEh1->Int(1, "S"), 2);
  EXPECT_TRUE(got.isEmpty());
  // Taken the next time: then they are cleared.
  take = true;
  EXPECT_TRUE(code->btnAddClick());
  EXPECT_TRUE(matrix->btnAddClick());
  EXPECT_EQ(got.size(), 3);
  EXPECT_FALSE(code->HasGoods());
  EXPECT_FALSE(matrix->HasStyle());
}

// A quantity beyond what a line holds is refused, never wrapped: typed or
// scanned into the quantity box, or into a matrix cell.
TEST_F(EntryFrameTest, QuantitiesBeyondALineAreRefusedNotWrapped) {
  Make(TEntryMode::StockChange);
  const QString tooLarge = U("每行数量不能超过999999！");
  for (const char* typed : {"4294967299", "2147483648", "1000000", "6900000000011"}) {
    SCOPED_TRACE(typed);
    Scan("T100RS");
    code->cnNum->setFocus();
    code->cnNum->selectAll();
    QTest::keyClicks(code->cnNum, typed);
    ClearMessages();
    EXPECT_FALSE(code->btnAddClick());
    EXPECT_EQ(LastText(), tooLarge);
    EXPECT_TRUE(code->cnNum->hasFocus());
    EXPECT_TRUE(got.isEmpty());
  }
  code->cnNum->selectAll();
  QTest::keyClicks(code->cnNum, "999999");
  ASSERT_TRUE(code->btnAddClick());
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].ICount, 999999);
  // A matrix cell, named by its colour and size.
  Style("T100");
  ASSERT_TRUE(matrix->SetCell(0, "M", 2));
  ASSERT_TRUE(matrix->SetCell(1, "S", 2147483648LL));
  ClearMessages();
  EXPECT_FALSE(matrix->btnAddClick());
  EXPECT_EQ(LastText(), U("黑色下尺码S的数量不能超过999999！"));
  EXPECT_EQ(got.size(), 1);
  EXPECT_EQ(matrix->DBG_C_S->CurrentRow(), 1);
  EXPECT_EQ(matrix->MemTableEh1->Int(1, "S"), 2147483648LL);
}

// On a wholesale document the window's kind gives the sign: a negative cell
// is refused when the lines are added (naming it), not at the posting.
TEST_F(EntryFrameTest, WholesaleRefusesNegativeQuantitiesWhenAdded) {
  SysSet().FbZearSale = true;
  TEntryHost host;
  host.Terms = [] { return pricing::TPriceTerms{}; };
  Make(TEntryMode::Wholesale, host);
  Style("T100");
  ASSERT_TRUE(matrix->SetCell(0, "M", 3));
  ASSERT_TRUE(matrix->SetCell(1, "S", -2));
  ClearMessages();
  EXPECT_FALSE(matrix->btnAddClick());
  EXPECT_EQ(LastText(), U("黑色下尺码S的数量不能小于0！"));
  EXPECT_TRUE(got.isEmpty());
  EXPECT_EQ(matrix->DBG_C_S->CurrentRow(), 1);
  EXPECT_TRUE(matrix->HasStyle());
  // The code frame's quantity takes no minus sign.
  Scan("T100RM");
  code->cnNum->setFocus();
  code->cnNum->selectAll();
  QTest::keyClicks(code->cnNum, "-3");
  EXPECT_EQ(code->cnNum->IntValue(), 3);
  // A purchase takes a negative cell as a line of the opposite sign.
  Make(TEntryMode::Purchase);
  Style("T100");
  ASSERT_TRUE(matrix->SetCell(1, "S", -2));
  EXPECT_TRUE(matrix->btnAddClick());
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].ICount, -2);
}

}  // namespace
