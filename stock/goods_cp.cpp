/*
 * Reprices goods in bulk: each chosen sale price becomes the cost price plus a percentage.
 * RepriceRefusal checks the arguments. RepriceGoods runs RepriceGoodsOnce through DM().RunPosting.
 * RepriceGoodsOnce issues a single UPDATE built from PriceExpr, counts the zero-cost styles it
 * skipped, and writes a log entry, all under one TTransGuard. RepricedPrice does the same
 * arithmetic in C++. The dialog gathers the arguments, validates them, asks for confirmation, runs
 * the job and offers another run.
 */
#include "goods_cp.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "define_fun.h"
#include "edits.h"
#include "like_text.h"
#include "msg.h"
#include "tool_bar.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The exact new price, in the engine: the cost in millionths (its 6
// decimals) times (100 + percent) is the price in 1e-8 yuan; integer
// division by 10^6 (fen) or 10^8 (yuan) after adding half the divisor, on
// the magnitude, rounds half away from zero. A 64-bit whole number on both
// engines (the server's "integer" has 32 bits: a cost of 2148 overflows).
QString PriceExpr(int percent, bool wholeYuan) {
  // Example: cost 10 at 25% is 10000000 × 125 = 1250000000. For fen this gives
  // (1250000000+500000)/1000000 = 1250, then /100.0 = 12.50. For yuan it gives
  // (1250000000+50000000)/100000000 = 13.
  const QString x = QString("(cast(round(CostPrice*1000000) as bigint)*%1)").arg(100 + percent);
  const QString div = wholeYuan ? "100000000" : "1000000";
  const QString half = wholeYuan ? "50000000" : "500000";
  const QString unit = wholeYuan ? "1.0" : "100.0";
  return QString("(case when %1<0 then -((-%1+%2)/%3) else (%1+%2)/%3 end)/%4").arg(x, half, div, unit);
}
}  // namespace

namespace stock {

// Mirrors PriceExpr exactly. Cost 10 at 25% in fen gives signedQ 1250, which is 125000 Money
// units, or 12.50.
Money RepricedPrice(double cost, int percent, bool wholeYuan) {
  const qint64 micro = std::llround(cost * 1e6);
  const qint64 x = micro * (100 + percent);  // 1e-8 yuan
  const qint64 div = wholeYuan ? 100000000 : 1000000;
  const qint64 q = (std::llabs(x) + div / 2) / div;
  const qint64 signedQ = x < 0 ? -q : q;
  // Money holds 4 decimals: a fen is 100 units, a yuan 10000.
  return Money::FromUnits(signedQ * (wholeYuan ? 10000 : 100));
}

// Zero percentages are skipped. The first nonzero out-of-range one, in order 1 to 4, decides the
// message; if all four are zero, the "at least one" message is returned.
QString RepriceRefusal(const TRepriceArgs& a) {
  bool any = false;
  for (int p : a.Percent) {
    if (p == 0) continue;
    any = true;
    if (p < kMinPercent) return U("调价比例必须大于-100%！");
    if (p > kMaxPercent) return U("调价比例不能大于10000%！");
  }
  return any ? QString() : U("请至少填写一个售价调整！");
}

namespace {
TRepriceResult RepriceGoodsOnce(const TRepriceArgs& a) {
  TRepriceResult r;
  QString where = " where CostPrice<>0";
  QString whereZero = " where CostPrice=0";
  QVariantList v;
  // Both filters get the same prefix condition and share the bound values in `v`.
  if (!a.CategoryID.isEmpty()) {
    const QString cat = QString(" and CategoryID like :cat") + kLikeEscape;
    where += cat;
    whereZero += cat;
    v << LikeStarts(a.CategoryID);
  }
  // One pass over the styles: every price that changes in one statement.
  QStringList sets, done;
  // Only nonzero percentages add a SET clause and a log fragment, for example "售价2 +15%".
  for (int n = 0; n < 4; ++n) {
    if (a.Percent[n] == 0) continue;
    sets << QString("SalePrice%1=%2").arg(n + 1).arg(PriceExpr(a.Percent[n], a.WholeYuan));
    done << QString(U("售价%1 %2%3%")).arg(n + 1).arg(a.Percent[n] > 0 ? "+" : "").arg(a.Percent[n]);
  }
  TTransGuard guard;
  // Styles is the row count reported by Exec. It stays 0 when no clause was built.
  if (!sets.isEmpty()) r.Styles = DM().Exec("update GoodsInfo set " + sets.join(',') + where, v);
  // The skipped count uses the same category filter and is read inside the same transaction as the
  // update.
  r.Skipped = DM().Scalar("select count(*) from GoodsInfo" + whereZero, v).toInt();
  WriteSysLog(U("商品调价"),
              QString(U("商品批量调价：%1，%2，%3；调整%4款，成本价为0未调整%5款"))
                  .arg(a.CategoryID.isEmpty() ? U("全部商品") : U("类别") + a.CategoryID + U("及其下级"))
                  .arg(done.join(U("，")))
                  .arg(a.WholeYuan ? U("售价取整") : U("售价保留两位小数"))
                  .arg(r.Styles)
                  .arg(r.Skipped));
  // The log entry is written before Commit, so it commits together with the prices.
  guard.Commit();
  return r;
}
}  // namespace

TRepriceResult RepriceGoods(const TRepriceArgs& a) {
  // The whole pass is handed to DM().RunPosting as one unit, and its result is returned.
  return DM().RunPosting([&] { return RepriceGoodsOnce(a); });
}

}  // namespace stock

// ---------------------------------------------------------------- window

TGoodsCPFrm::TGoodsCPFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("商品调价（单品调价请在商品资料管理内修改售价）"));
  setObjectName("TGoodsCPFrm");
  auto* lay = new QVBoxLayout(this);

  auto* g1 = new QGroupBox(U("调价选项"), this);
  auto* l1 = new QGridLayout(g1);
  rbAll = new QRadioButton(U("全部商品调价"), g1);
  rbCategory = new QRadioButton(U("按类别调价"), g1);
  rbAll->setChecked(true);
  Label1 = new QLabel(U("商品类别："), g1);
  fcTreeCombo1 = new TTreeCombo(g1);
  fcTreeCombo1->setObjectName("fcTreeCombo1");
  fcTreeCombo1->setMinimumWidth(200);
  l1->addWidget(rbAll, 0, 0);
  l1->addWidget(rbCategory, 0, 1);
  l1->addWidget(Label1, 1, 0);
  l1->addWidget(fcTreeCombo1, 1, 1);
  lay->addWidget(g1);

  auto* g2 = new QGroupBox(U("调价(“0”不调整)"), this);
  auto* l2 = new QGridLayout(g2);
  for (int i = 0; i < 4; ++i) {
    l2->addWidget(new QLabel(QString(U("售价%1  =  成本价 + 成本价 X")).arg(i + 1), g2), i, 0);
    txtPercent[i] = new TNumEdit(g2, 0);
    txtPercent[i]->setObjectName(QString("txtPercent%1").arg(i + 1));
    // The boxes accept the same range that RepriceRefusal checks.
    txtPercent[i]->SetRange(stock::kMinPercent, stock::kMaxPercent);
    txtPercent[i]->SetValue(0);
    l2->addWidget(txtPercent[i], i, 1);
    l2->addWidget(new QLabel("% ", g2), i, 2);
    OnMyKeyPress(txtPercent[i]);
  }
  lay->addWidget(g2);
  CheckBox1 = new QCheckBox(U("售价取整"), this);
  CheckBox1->setChecked(true);
  lay->addWidget(CheckBox1);
  OnMyKeyPress(CheckBox1);
  BitBtn1 = new QPushButton(U("确定"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  lay->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));

  // Only rbAll is connected: in an exclusive pair it toggles whenever either button changes.
  connect(rbAll, &QRadioButton::toggled, this, &TGoodsCPFrm::RadioGroup1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TGoodsCPFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  LoadCategoryList();
  fcTreeCombo1->ClearTree();
  FillTreeCombo("0", nullptr, fcTreeCombo1);
  fcTreeCombo1->Tree()->expandAll();
  // Called once here so the category picker starts out disabled under rbAll.
  RadioGroup1Click();
  txtPercent[0]->setFocus();
}

void TGoodsCPFrm::RadioGroup1Click() {
  const bool byCat = rbCategory->isChecked();
  Label1->setEnabled(byCat);
  fcTreeCombo1->setEnabled(byCat);
}

void TGoodsCPFrm::BitBtn1Click() {
  stock::TRepriceArgs a;
  if (rbCategory->isChecked()) {
    a.CategoryID = fcTreeCombo1->Code();
    if (a.CategoryID.isEmpty()) {
      msg::Error(U("请选择商品类别！"), U(msg::kTitle), this);
      fcTreeCombo1->setFocus();
      return;
    }
  }
  for (int i = 0; i < 4; ++i)
    if (!txtPercent[i]->IntInRange(&a.Percent[i])) {
      msg::Error(txtPercent[i]->RangeText(), U(msg::kTitle), this);
      txtPercent[i]->setFocus();
      return;
    }
  a.WholeYuan = CheckBox1->isChecked();
  const QString why = stock::RepriceRefusal(a);
  if (!why.isEmpty()) {
    msg::Error(why, U(msg::kTitle), this);
    // Focus goes to the first out-of-range box. When all percentages are zero, no box is out of
    // range and focus goes to box 1.
    int focus = 0;
    for (int i = 0; i < 4; ++i)
      if (a.Percent[i] < stock::kMinPercent || a.Percent[i] > stock::kMaxPercent) {
        focus = i;
        break;
      }
    txtPercent[focus]->setFocus();
    return;
  }
  if (!msg::Ask(U("确定调整商品售价吗？"), true, U(msg::kTitle), this)) return;
  stock::TRepriceResult r;
  try {
    r = stock::RepriceGoods(a);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), U(msg::kTitle), this);
    return;
  }
  QString done;
  if (r.Skipped > 0) done = QString(U("%1款商品成本价为0，售价未调整。\n")).arg(r.Skipped);
  // Answering no closes the dialog. Answering yes keeps it open with the same inputs for another
  // run.
  if (!msg::Ask(done + U("调价完成,是否继续调价？"), false, U(msg::kTitle), this)) accept();
}
