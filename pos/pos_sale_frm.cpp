/*
 * The counter window keeps the bill in an in-memory line table that client and goods look-ups
 * fill, prices each line, and hands checkout, holding, taking back and reprinting to helpers.
 * Every read runs inside PosRead, so a server that has gone away switches the counter to its local
 * copy and the read is repeated there. Each change of the lines, the client or return mode is
 * saved as the open bill through a zero-interval single-shot timer. The first show restores that
 * bill and only then allows saving. Receipts go to TReceiptQueue, and failures show in the status
 * bar with a retry. PosSeams hooks stand in for the pickers, the line dialog and printing; an
 * empty hook either shows "此功能尚未开放" or falls back to built-in code.
 */
#include "pos_sale_frm.h"

#include "app_errors.h"
#include "gram_index.h"
#include "like_text.h"
#include "picker_ops.h"

#include "pos_line_rows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "line_pricing.h"
#include "login_frm.h"
#include "lunar_qt.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "money_box.h"
#include "money_post.h"
#include "msg.h"
#include "oper.h"
#include "open_bill.h"
#include "pos_offline.h"
#include "raw_receipt.h"
#include "receipt_queue.h"
#include "report.h"
#include "sys_set.h"
#include "sys_set_frm.h"
#include "trans_reckon_frm.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
// Appended to the text of kClientSqlExact after "State=", so the exact look-up only finds clients
// whose State equals this quoted value.
const QString kNormal = QString::fromUtf8("'正常'");

// The exact client query binds :memid to the trimmed text and joins LevelInfo for LevelName and
// lrebate, which TakeClientRow and pricing::ClientTerms read. It is unfinished on purpose and must
// be followed by kNormal.
const char* const kClientSqlExact =
    "select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and ClientID = :memid "
    "and State=";
// The variants first: the engine keeps the tables before a left join in
// front, and a look-up goes from the variant (its code, its barcode, the
// search index) to its style.
// The counter's goods query: "select" + the variants (TB3) + the rest.
const char* const kGoodsSelect = "select TB1.*,Brand,GoodsID,ColorName,SizeName,BarCode,CurStorageCount,isStop from ";
// Everything after the variant source. It ends in "where ", so each caller appends its condition
// directly. kGoodsSql and the candidate-walk query in FindPosGoods share it.
const char* const kGoodsJoins =
    " join GoodsInfo TB1 on TB1.StyleID=TB3.StyleID left join BrandInfo TB2 on TB1.BrandID=TB2.BrandID where ";
// The select, the variant table as TB3 and the joins, ready for a condition such as "GoodsID =
// :gid".
const QString kGoodsSql = QString(kGoodsSelect) + "GoodsDetailInfo TB3" + kGoodsJoins;

// Shown when a PosSeams hook that a button relies on is empty.
void NotOpenYet() { msg::Info(U("此功能尚未开放")); }

// The line amendment dialog of the goods part.
bool AmendWithDialog(QWidget* parent, TLineAmend& a) {
  // The dialog is filled from the amendment and copies back only when it is accepted, so a cancel
  // leaves `a` as it was. The count is read through Count(), not through cneCount directly.
  TModGoodsInfoFrm f(parent);
  f.cneCount->SetValue(a.ICount);
  f.cneRebate->SetValue(a.Rebate);
  f.atcePrice->SetValue(a.SalePrice);
  f.atceRPrice->SetValue(a.RPrice);
  f.txtRemark->setText(a.Remark);
  if (ui::ExecModal(&f) != QDialog::Accepted) return false;
  a.ICount = f.Count();
  a.Rebate = f.cneRebate->Value();
  a.SalePrice = f.atcePrice->Value();
  a.RPrice = f.atceRPrice->Value();
  a.Remark = f.txtRemark->text();
  return true;
}
}  // namespace

// A function-local static: one set of hooks for the process, created on first use. amendLine,
// printReceipt and receiptPrinter fall back to built-in behaviour when empty; the other hooks show
// NotOpenYet.
TPosSeams& PosSeams() {
  static TPosSeams s;
  return s;
}

namespace {
// The time budget in milliseconds for FirstRowsByParts, and the fixed key range width (0 or less:
// start at 4096 and widen). Both are set through SetPosLookupLimits.
int g_lookupMs = 10;
int g_lookupPartRows = 0;

// The first `most` rows of a look-up that no index narrows, read a range of
// the table's integer key at a time (`select` ends in its where clause and
// takes the range after its values), for `ms` at most: more ranges when
// there is time, else *undecided when neither `most` rows nor the last
// range were reached.
PResultSet FirstRowsByParts(const QString& select, const QVariantList& values, const QString& keyExpr,
                            const QString& maxKeySql, int most, bool* undecided) {
  // An empty table gives a null max, which toLongLong turns into 0. The loop then never runs and
  // nullptr ("not found") is returned.
  const qint64 top = DM().Scalar(maxKeySql).toLongLong();
  std::vector<QVector<QVariant>> rows;
  std::shared_ptr<const TColumns> cols;
  QElapsedTimer clock;
  clock.start();
  qint64 lo = 0;
  // The first range covers keys 1 to 4096 unless a fixed width was set.
  qint64 width = g_lookupPartRows > 0 ? g_lookupPartRows : 4096;
  // Stops once `most` rows are gathered or the ranges pass the largest key.
  while (lo < top && static_cast<int>(rows.size()) < most) {
    // The first range always runs, even over budget, because of lo > 0. A later range only starts
    // while time remains; stopping early is what sets *undecided, which is otherwise left as the
    // caller set it.
    if (lo > 0 && clock.elapsed() >= g_lookupMs) {
      if (undecided) *undecided = true;
      break;
    }
    const qint64 started = clock.elapsed();
    QVariantList v = values;
    // The bound values follow the caller's own, in the order :lo, :hi, :n. The limit is what is
    // still missing; for example, with most 2 and one row already found it is 1.
    v << lo << lo + width << most - static_cast<int>(rows.size());
    // Each range is (lo, lo+width]: with width 4096 the first covers keys 1..4096 and the next
    // 4097..8192.
    PResultSet rs = DM().RunSql(select + " and " + keyExpr + ">:lo and " + keyExpr + "<=:hi limit :n", v);
    // Rows from all ranges are gathered in key order. The columns come from the first result that
    // exists.
    for (int r = 0; rs && r < rs->RecordCount(); ++r) rows.push_back(rs->RowValues(r));
    if (rs && !cols) cols = rs->Columns();
    lo += width;
    // When the last range took under an eighth of the budget it doubles (4096, 8192, 16384 …).
    // With the default 10 ms, integer division makes that "under 1 ms". A fixed width never grows.
    if (g_lookupPartRows <= 0 && clock.elapsed() - started < g_lookupMs / 8) width *= 2;
  }
  // No row in any range reads as "not found", the same as an empty query result.
  if (rows.empty()) return nullptr;
  return std::make_shared<TResultSet>(cols, std::move(rows));
}
}  // namespace

// A partRows of 0 or less restores the adaptive width that starts at 4096.
void SetPosLookupLimits(int ms, int partRows) {
  g_lookupMs = ms;
  g_lookupPartRows = partRows;
}

// The text is trimmed before the query is built. Only the range-walk path can report *undecided;
// the plain query with its limit never sets it.
PResultSet FindPosClients(const QString& text, int most, bool* undecided) {
  const QString t = text.trimmed();
  const pickers::TPickerQuery q = pickers::SearchActiveClientsQuery(t);
  // Without a walk key the picker query is cut at `most` rows by a plain limit.
  if (q.walkKey.isEmpty()) return RunSql(q.select + " limit " + QString::number(most), q.params);
  // Otherwise ClientInfo is read in rowid ranges under the time budget.
  return FirstRowsByParts(q.select, q.params, "T1.rowid", "select max(rowid) from ClientInfo", most, undecided);
}

// Three modes: typed with most ≤ 0 gives every match in style order; typed with most > 0 gives the
// first few found; untyped finds exactly one GoodsID.
PResultSet FindPosGoods(const QString& text, bool typed, int most, bool* undecided) {
  const QString t = text.trimmed();
  if (typed) {
    // The text as typed ("%" and "_" are no wildcards), narrowed by the
    // search index; the variants of a style together, in the order made.
    const QString p = LikeContains(t);
    // The same escaped pattern is bound to all five like placeholders, each followed by the escape
    // clause.
    const QString e = kLikeEscape;
    const QString like = "(TB1.StyleID like :sid" + e + " or GoodsID like :gid" + e + " or GoodsName like :gn" + e +
                         " or barcode like :bc" + e + " or TB1.Jianma like :JM" + e + ")";
    // most ≤ 0 reads every match, narrowed by the search index when it can, for callers that list
    // them all.
    if (most <= 0) {
      QVariantList v{p, p, p, p, p};
      // The narrowing condition on TB3.ID is appended to the SQL and its values to v, after the
      // five patterns, matching their order in the text.
      const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", &v);
      return RunSql(kGoodsSql + like + narrow + " order by TB1.StyleID,TB3.ID", v);
    }
    // The first few found, in no set order: the candidates are walked and
    // the walk stops there, however many variants hold the text.
    const gramindex::TCandidates walk = gramindex::GoodsCandidateRows(DM(), t);
    // The candidate values come first because the candidate sub-query stands before the like
    // placeholders in the SQL text.
    QVariantList v = walk.values;
    v << p << p << p << p << p;
    QString sql;
    int rows = most;
    // With a candidate walk, its rows (K) drive the join to the variants.
    if (walk.Used()) {
      sql = kGoodsSelect + ("(" + walk.sql + ") K cross join GoodsDetailInfo TB3 on TB3.ID=K.ID") + kGoodsJoins + like;
      // The same variant can appear more than once among the candidates, so up to most ×
      // kMaxCandidateCopies rows are read and de-duplicated below.
      rows = most * gramindex::kMaxCandidateCopies;
    } else {
      const QString narrow = gramindex::AndGoodsCandidates(t, "TB3.ID", &v);
      // Neither a walk nor an index condition: the variant table is read in ID ranges under the
      // time budget, which can leave the result undecided.
      if (narrow.isEmpty())
        return FirstRowsByParts(kGoodsSql + like, v, "TB3.ID", "select max(ID) from GoodsDetailInfo", most, undecided);
      sql = kGoodsSql + like + narrow;
    }
    PResultSet rs = RunSql(sql + " limit " + QString::number(rows), v);
    // A null result, or the plain join that already returns each variant once, goes back
    // unchanged.
    if (!rs || !walk.Used()) return rs;
    std::vector<QVector<QVariant>> distinct;
    QSet<QString> seen;
    // Keeps the first row of each GoodsID and stops at `most` distinct variants.
    for (int r = 0; r < rs->RecordCount() && static_cast<int>(distinct.size()) < most; ++r)
      if (!seen.contains(rs->Value(r, "GoodsID").toString())) {
        seen.insert(rs->Value(r, "GoodsID").toString());
        distinct.push_back(rs->RowValues(r));
      }
    return std::make_shared<TResultSet>(rs->Columns(), std::move(distinct));
  }
  // A picked variant: by its own code, never another variant whose barcode or
  // name happens to equal it.
  return RunSql(kGoodsSql + "GoodsID = :gid", {t});
}

// ---------------------------------------------------------------- creation

TPosSaleFrm::TPosSaleFrm(QWidget* parent) : TBaseFrm(parent) {
  // The frame depends on FbHeadDspFullScr: frameless in full-screen mode, otherwise a normal
  // window with min/max and close.
  setWindowTitle(U("前台POS营业"));
  setObjectName("TPosSaleFrm");
  if (SysSet().FbHeadDspFullScr)
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  else
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setMinimumWidth(1000);
  // The size grip is only offered when the window is not in full-screen mode.
  setSizeGripEnabled(!SysSet().FbHeadDspFullScr);

  // Tool bar.
  auto* bar = new QToolBar(this);
  // Buttons take no focus, so a click leaves the cursor in the goods or client box. A tag is only
  // set when non-zero; only 添加客户 gets one (611).
  auto tool = [&](const char* text, int tag = 0) {
    auto* b = new QToolButton(this);
    b->setText(U(text));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(72, 36);
    if (tag) SetWidgetTag(b, tag);
    bar->addWidget(b);
    return b;
  };
  ToolButton7 = tool("锁屏");
  ToolButton3 = tool("挂单");
  ToolButton4 = tool("取单");
  ToolButton2 = tool("结帐");
  ToolButton5 = tool("退货");
  // Return mode is this checked state, which IsReturnMode reads and the open bill stores.
  ToolButton5->setCheckable(true);
  ToolButton6 = tool("打开钱箱");
  ToolButton8 = tool("积分兑换");
  ToolButton1 = tool("添加客户", 611);
  bar->addSeparator();
  ToolButton13 = tool("退出前台");

  // Title band and number.
  Panel1 = new QLabel(this);
  QFont tf = Panel1->font();
  tf.setPointSize(18);
  tf.setBold(true);
  Panel1->setFont(tf);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setStyleSheet("background:#1f4e79;color:white;padding:6px");
  Panel_TransCode = new QLabel("XS0901010000001", this);
  QFont cf = Panel_TransCode->font();
  cf.setPointSize(14);
  cf.setBold(true);
  Panel_TransCode->setFont(cf);
  Panel_TransCode->setStyleSheet("color:#c00000;padding:4px");

  // Client panel.
  auto* clientBox = new QGroupBox(U("客户信息"), this);
  auto* cg = new QGridLayout(clientBox);
  // Read-only edits that Tab skips. ro takes a QLineEdit, which is why it also accepts the
  // currency edits below.
  auto ro = [this](QLineEdit* e) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
  };
  txtClient = new TButtonEdit(this);
  txtCltName = ro(new QLineEdit(this));
  txtCltLevel = ro(new QLineEdit(this));
  txtJF = ro(new QLineEdit(this));
  atceLJ = new TCurrencyEdit(this);
  ro(atceLJ);
  atceYK = new TCurrencyEdit(this);
  ro(atceYK);
  txtLastDate = ro(new QLineEdit(this));
  cg->addWidget(new QLabel(U("会员卡号【F2】："), this), 0, 0);
  cg->addWidget(txtClient, 0, 1);
  cg->addWidget(new QLabel(U("客户名称："), this), 0, 2);
  cg->addWidget(txtCltName, 0, 3);
  cg->addWidget(new QLabel(U("客户级别："), this), 0, 4);
  cg->addWidget(txtCltLevel, 0, 5);
  cg->addWidget(new QLabel(U("可用积分："), this), 1, 0);
  cg->addWidget(txtJF, 1, 1);
  cg->addWidget(new QLabel(U("累计消费："), this), 1, 2);
  cg->addWidget(atceLJ, 1, 3);
  cg->addWidget(new QLabel(U("账户余额："), this), 1, 4);
  cg->addWidget(atceYK, 1, 5);
  auto* lastLabel = new QLabel(U("最后消费日期："), this);
  cg->addWidget(lastLabel, 1, 6);
  cg->addWidget(txtLastDate, 1, 7);
  txtLastDate->setProperty("label", QVariant::fromValue<QObject*>(lastLabel));

  // Last bill.
  auto* last = new QGroupBox(U("上单费用"), this);
  auto* lg = new QFormLayout(last);
  ceTransMoney = new TCurrencyEdit(this);
  ceCltPaied = new TCurrencyEdit(this);
  ceOffersMoney = new TCurrencyEdit(this);
  ceChangeMoney = new TCurrencyEdit(this);
  for (TCurrencyEdit* e : {ceTransMoney, ceCltPaied, ceOffersMoney, ceChangeMoney}) {
    ro(e);
    QFont f = e->font();
    f.setPointSize(13);
    f.setBold(true);
    e->setFont(f);
  }
  lg->addRow(U("帐单金额："), ceTransMoney);
  lg->addRow(U("客户支付："), ceCltPaied);
  lg->addRow(U("优惠金额："), ceOffersMoney);
  lg->addRow(U("找   零："), ceChangeMoney);

  // Goods box.
  txtGoods = new TButtonEdit(this);
  QFont gf = txtGoods->font();
  gf.setPointSize(13);
  txtGoods->setFont(gf);
  auto* goodsRow = new QHBoxLayout;
  goodsRow->addWidget(new QLabel(U("商品查找【F4】："), this));
  goodsRow->addWidget(txtGoods, 1);
  goodsRow->addWidget(new QLabel(U("说明：查找内容可以为编码、条码、名称、简码、款号"), this));

  // The bill.
  MTE_List = new TMemTable(this);
  SetWidgetTag(MTE_List, -1);
  MTE_List->AddField("GoodsID", TFieldType::String, 30);
  MTE_List->AddField("GoodsName", TFieldType::String, 50);
  MTE_List->AddField("StyleID", TFieldType::String, 20);
  MTE_List->AddField("ColorName", TFieldType::String, 20);
  MTE_List->AddField("SizeName", TFieldType::String, 10);
  MTE_List->AddField("Unit", TFieldType::String, 10);
  MTE_List->AddField("CostPrice", TFieldType::Float);
  MTE_List->AddField("TagPrice", TFieldType::Currency);
  MTE_List->AddField("SalePrice", TFieldType::Currency);
  MTE_List->AddField("Rebate", TFieldType::Float);
  MTE_List->AddField("RPrice", TFieldType::Currency);
  MTE_List->AddField("ICount", TFieldType::Integer);
  MTE_List->AddField("TotalMoney", TFieldType::Currency);
  MTE_List->AddField("Remark", TFieldType::String, 100);
  // The gift flag, which GiftCurrentLine sets and PosLineFromRow reads into each posted line.
  MTE_List->AddField("IsZengSong", TFieldType::Boolean);
  // CurStorageCount and Integral are kept on each row but have no grid column.
  MTE_List->AddField("CurStorageCount", TFieldType::Integer);
  MTE_List->AddField("Integral", TFieldType::Integer);
  DBGridEh_POS = new TDataGrid(this);
  // The money display format follows the decimals setting: 2 gives "0.00", and 0 or less gives
  // "0".
  const QString money = SysSet().FMoneyDecimal <= 0 ? "0" : "0." + QString(SysSet().FMoneyDecimal, '0');
  DBGridEh_POS->AddColumn("GoodsID", U("商品编码"), 130).FooterText(U("合计"));
  DBGridEh_POS->AddColumn("GoodsName", U("商品名称"), 160);
  DBGridEh_POS->AddColumn("StyleID", U("款号"), 80);
  DBGridEh_POS->AddColumn("ColorName", U("颜色"), 60);
  DBGridEh_POS->AddColumn("SizeName", U("尺码"), 50);
  DBGridEh_POS->AddColumn("Unit", U("单位"), 40);
  DBGridEh_POS->AddColumn("ICount", U("数量"), 50).FooterSum("0");
  DBGridEh_POS->AddColumn("SalePrice", U("单价"), 80).Format(money);
  DBGridEh_POS->AddColumn("Rebate", U("折扣"), 50).Format("0.00");
  DBGridEh_POS->AddColumn("RPrice", U("折后价"), 80).Format(money);
  DBGridEh_POS->AddColumn("TotalMoney", U("小计"), 90).Format(money).FooterSum(money);
  DBGridEh_POS->AddColumn("Remark", U("备注"), 120);
  DBGridEh_POS->SetShowRecNo(true);
  // Line changes go through the amend dialog, the gift and delete actions or return mode, never
  // the grid. The line actions use grid row numbers as MTE_List row numbers, so the grid keeps
  // table order.
  DBGridEh_POS->SetReadOnly(true);
  DBGridEh_POS->SetSortable(false);
  DBGridEh_POS->SetDataSet(MTE_List);

  // Status bar.
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  sbClock = new QLabel(this);
  sbOper = new QLabel(this);
  sbHint = new QLabel(U("按 CTRL+ F1 打开前台快捷键设置"), this);
  StatusBar1->addWidget(new QLabel(U("当前时间："), this));
  StatusBar1->addWidget(sbClock);
  StatusBar1->addWidget(new QLabel(U("当前操作员："), this));
  StatusBar1->addWidget(sbOper);
  StatusBar1->addWidget(sbHint, 1);
  sbPrint = new QLabel(this);
  sbPrint->setStyleSheet("color: #b00000");
  btnRetryPrint = new QToolButton(this);
  btnRetryPrint->setText(U("重试"));
  btnRetryPrint->setToolTip(U("重新发送打印失败的小票"));
  StatusBar1->addPermanentWidget(sbPrint);
  StatusBar1->addPermanentWidget(btnRetryPrint);
  // Selling offline while the server is away.
  InstallOfflineStatus(StatusBar1, this);
  // Shown only by ReceiptFailed and hidden again once no failed receipt remains.
  sbPrint->hide();
  btnRetryPrint->hide();
  // The clock ticks once a second. FormShow starts it and reject stops it.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { TimerTick(); });

  auto* head = new QHBoxLayout;
  head->addWidget(clientBox, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(Panel_TransCode);
  side->addStretch();
  head->addLayout(side);
  auto* middle = new QHBoxLayout;
  middle->addWidget(DBGridEh_POS, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(last);
  right->addStretch();
  middle->addLayout(right);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 0);
  root->addWidget(bar);
  root->addWidget(Panel1);
  root->addLayout(head);
  root->addLayout(goodsRow);
  root->addLayout(middle, 1);
  root->addWidget(StatusBar1);
  resize(1100, 700);

  connect(txtClient, &QLineEdit::returnPressed, this, [this] { txtClientKeyPress(); });
  connect(txtGoods, &QLineEdit::returnPressed, this, [this] { txtGoodsKeyPress(); });
  connect(txtClient, &TButtonEdit::ButtonClick, this, [this] { txtClientRightButtonClick(); });
  connect(txtGoods, &TButtonEdit::ButtonClick, this, [this] { txtGoodsRightButtonClick(); });
  connect(DBGridEh_POS, &TDataGrid::CellDblClick, this, [this](int, int) { DBGridEh_POSDblClick(); });
  connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
  connect(ToolButton3, &QToolButton::clicked, this, [this] { ToolButton3Click(); });
  connect(ToolButton4, &QToolButton::clicked, this, [this] { ToolButton4Click(); });
  connect(ToolButton5, &QToolButton::clicked, this, [this] { ToolButton5Click(); });
  connect(ToolButton6, &QToolButton::clicked, this, [this] { ToolButton6Click(); });
  connect(ToolButton7, &QToolButton::clicked, this, [this] { ToolButton7Click(); });
  connect(ToolButton8, &QToolButton::clicked, this, [this] { ToolButton8Click(); });
  connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
  connect(ToolButton13, &QToolButton::clicked, this, [this] { close(); });
  // Only removal and reset can empty the bill, so only they can end return mode.
  connect(MTE_List, &QAbstractItemModel::rowsRemoved, this, [this] { ListChanged(); });
  connect(MTE_List, &QAbstractItemModel::modelReset, this, [this] { ListChanged(); });
  // Every change of the open bill is saved once the change is done.
  openBillTimer_ = new QTimer(this);
  // Several signals from one edit (the amend sets six fields) collapse into a single save once
  // control is back in the event loop.
  openBillTimer_->setSingleShot(true);
  openBillTimer_->setInterval(0);
  connect(openBillTimer_, &QTimer::timeout, this, [this] { SaveOpenBillNow(); });
  // Line edits, added rows, removed rows, a reset and the return button all mark the open bill; a
  // new client does it from TakeClientRow.
  connect(MTE_List, &QAbstractItemModel::dataChanged, this, [this] { OpenBillChanged(); });
  connect(MTE_List, &QAbstractItemModel::rowsInserted, this, [this] { OpenBillChanged(); });
  connect(MTE_List, &QAbstractItemModel::rowsRemoved, this, [this] { OpenBillChanged(); });
  connect(MTE_List, &QAbstractItemModel::modelReset, this, [this] { OpenBillChanged(); });
  connect(ToolButton5, &QToolButton::toggled, this, [this] { OpenBillChanged(); });
  // Retry hides the warning. A job that fails again brings it back through JobFailed.
  connect(btnRetryPrint, &QToolButton::clicked, this, [this] {
    sbPrint->hide();
    btnRetryPrint->hide();
    TReceiptQueue::Instance().RetryFailed();
  });
  // Queue jobs print on their own worker; these signals only update the status bar.
  connect(&TReceiptQueue::Instance(), &TReceiptQueue::JobFailed, this,
          [this](const QString& t, const QString& e) { ReceiptFailed(t, e); });
  connect(&TReceiptQueue::Instance(), &TReceiptQueue::JobPrinted, this, [this] { ReceiptPrinted(); });
}

TPosSaleFrm::~TPosSaleFrm() = default;

// shown_ makes FormShow run on the first show only, not again after a minimise and restore.
void TPosSaleFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  if (shown_) return;
  shown_ = true;
  setWindowState(windowState() | Qt::WindowMaximized);
  FormShow();
}

void TPosSaleFrm::FormShow() {
  DBGridEh_POS->View()->setFocusPolicy(Qt::ClickFocus);
  TimerTick();
  Timer1->start();
  sbOper->setText(QString(U("【%1】%2")).arg(app::CurOperID, app::CurOperName));
  SetTransCode(1);
  Panel1->setText(SysSet().FPosTitle);
  // The default client is looked up exactly. A restored open bill later replaces it with its own
  // client.
  txtClient->setText(GetDefaultClientID());
  ClientLookup(txtClient->text(), false);
  FocusStart();
  // Without right 703 the Ctrl+F1 hint is cleared, as FormKeyDown opens the key settings only with
  // that right.
  if (!HasRight(703)) sbHint->clear();
  ApplyRights(this);
  // openBillReady_ is still false here, so neither this restore nor the default-client look-up
  // above writes over the saved open bill while it is being read and shown.
  RestoreOpenBill();
  openBillReady_ = true;
  // Online, the local copy gets its first refresh a few seconds from now.
  TPosOffline::Instance().StartRefresh();
  // Receipts that failed before the counter opened (jobs left at exit and
  // queued again at the start) are shown with their retry.
  const QList<TReceiptJob> failed = TReceiptQueue::Instance().Failed();
  // Only the newest failed receipt is named; the text still counts all of them.
  if (!failed.isEmpty()) ReceiptFailed(failed.last().Title, failed.last().Error);
  OfferLeftOverReceipts(this);
}

// ---------------------------------------------------------------- open bill

void TPosSaleFrm::OpenBillChanged() {
  // Before FormShow has restored the open bill, nothing is saved.
  if (!openBillReady_) return;
  // A bill emptied (posted, held, cancelled) is dropped at once; other
  // changes are saved when the change is complete.
  if (MTE_List->IsEmpty()) SaveOpenBillNow();
  else openBillTimer_->start();
}

// Also called straight away for an empty bill, so the stop keeps a pending timed save from running
// a second time.
void TPosSaleFrm::SaveOpenBillNow() {
  if (!openBillReady_) return;
  openBillTimer_->stop();
  // Never inside a posting's transaction: saved after it.
  if (DM().InTransaction()) {
    // Retried every 20 ms until the posting's transaction has ended.
    openBillTimer_->start(20);
    return;
  }
  // A save that fails is only logged, and the counter goes on selling.
  try {
    SaveOpenBill(CurrentOpenBill());
  } catch (const EDbError& e) {
    qWarning("tavisale: open bill not saved: %s", qPrintable(e.Text()));
  }
}

// A snapshot of the screen: the number, the client last looked up (not the box text), return mode
// and the lines. ToolButton4Click uses it to put the screen back.
TOpenBill TPosSaleFrm::CurrentOpenBill() const {
  TOpenBill b;
  b.TransCode = Panel_TransCode->text();
  b.ClientID = FCurClientID;
  b.IsReturn = IsReturnMode();
  b.Lines = OpenBillLines(*MTE_List);
  return b;
}

// A stored client is looked up exactly; an empty one leaves the current client.
void TPosSaleFrm::ShowOpenBill(const TOpenBill& b) {
  if (!b.ClientID.isEmpty()) {
    txtClient->setText(b.ClientID);
    ClientLookup(b.ClientID, false);
  }
  // The old lines go before the stored ones are appended.
  MTE_List->EmptyTable();
  for (const QVariantMap& l : b.Lines) MTE_List->Append(l);
  // An empty bill that was in return mode goes back to sale mode here, before the stored mode is
  // set.
  ListChanged();
  // setChecked emits toggled but not clicked, so ToolButton5Click does not run and the stored
  // counts are not negated a second time.
  ToolButton5->setChecked(b.IsReturn);
  // Set last, so the stored number wins over the one SetReturnMode just drew.
  if (!b.TransCode.isEmpty()) Panel_TransCode->setText(b.TransCode);
}

// An unreadable or absent saved bill returns false and leaves the screen as it is; only a restored
// bill is announced.
bool TPosSaleFrm::RestoreOpenBill() {
  std::optional<TOpenBill> b;
  try {
    b = LoadOpenBill();
  } catch (const EDbError& e) {
    qWarning("tavisale: open bill not read: %s", qPrintable(e.Text()));
    return false;
  }
  if (!b) return false;
  ShowOpenBill(*b);
  msg::Info(U("上次未完成的单据已恢复"), QString::fromUtf8(msg::kTitle), this);
  FocusStart();
  return true;
}

// ---------------------------------------------------------------- receipt queue

void TPosSaleFrm::ReceiptFailed(const QString& title, const QString& error) {
  // The count covers every failed job in the queue, not only this one.
  const int n = TReceiptQueue::Instance().Failed().size();
  sbPrint->setText(U("小票打印失败（%1）：%2  共 %3 张待重试").arg(title, error).arg(n));
  sbPrint->show();
  btnRetryPrint->show();
}

void TPosSaleFrm::ReceiptPrinted() {
  // The warning stays while any other failed receipt is still waiting.
  if (!TReceiptQueue::Instance().Failed().isEmpty()) return;
  sbPrint->hide();
  btnRetryPrint->hide();
}

// With FbFrontDefClt the client box gets focus with its text selected, so typing replaces it.
void TPosSaleFrm::FocusStart() {
  if (SysSet().FbFrontDefClt) {
    txtClient->setFocus();
    txtClient->selectAll();
  } else {
    txtGoods->setFocus();
  }
}

void TPosSaleFrm::resizeEvent(QResizeEvent* e) {
  TBaseFrm::resizeEvent(e);
  // An edit hidden for some other reason is left alone. One hidden here (hidByWidth) is checked
  // again, so it comes back when the window is widened.
  if (!txtLastDate->isVisibleTo(this) && !txtLastDate->property("hidByWidth").toBool()) return;
  // The edit's right edge in window coordinates; for example, an edge at x = 1050 in a 1000-wide
  // window does not fit.
  const QPoint p = txtLastDate->mapTo(this, QPoint(txtLastDate->width(), 0));
  const bool fits = p.x() <= width();
  // The property records that the edit was hidden for lack of width and not for another reason.
  txtLastDate->setVisible(fits);
  txtLastDate->setProperty("hidByWidth", !fits);
}

void TPosSaleFrm::TimerTick() {
  // QDate::dayOfWeek gives 1 (Monday) to 7 (Sunday); % 7 turns Sunday into index 0, "星期天".
  static const char* const days[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const QDateTime now = QDateTime::currentDateTime();
  // The lunar date comes from LunarDateText and is refreshed every tick.
  sbClock->setText(now.toString("yyyy-MM-dd HH:mm:ss") + " " + U(days[now.date().dayOfWeek() % 7]) + U(" 农历：") +
                   LunarDateText(now.date()));
}

// ---------------------------------------------------------------- interface

void TPosSaleFrm::SetTransCode(int value) {
  // 1 draws a sale number with prefix "XS"; any other value, as the −1 of return mode, draws a
  // return number with "XT" for today's date.
  Panel_TransCode->setText(GetTransCode(value == 1 ? "XS" : "XT", QDate::currentDate()));
}

// Fills the 上单费用 panel, which ReceiptVar and ReceiptData read when printing.
void TPosSaleFrm::SetBillMoneyInfo(Money dBillMoney, Money dClitPaied, Money dChange, Money dOffers) {
  ceTransMoney->SetValue(dBillMoney);
  ceCltPaied->SetValue(dClitPaied);
  ceChangeMoney->SetValue(dChange);
  ceOffersMoney->SetValue(dOffers);
}

// Answers the receipt template's variables by name; an unknown name gives a null QVariant. Money
// is given with 2 decimals.
QVariant TPosSaleFrm::ReceiptVar(const QString& name) const {
  const TSysSetCls& s = SysSet();
  if (name == U("客户名称")) return s.FbSmallDspCltName ? txtCltName->text() : txtClient->text();
  if (name == U("销售单号")) return Panel_TransCode->text();
  if (name == U("收银员")) return s.FbSmallDspName ? app::CurOperName : app::CurOperID;
  if (name == U("支付金额")) return ceCltPaied->Value().ToString(2);
  if (name == U("优惠金额")) return ceOffersMoney->Value().ToString(2);
  if (name == U("找零")) return ceChangeMoney->Value().ToString(2);
  if (name == U("本单欠款")) return D5.ToString(2);
  if (name == U("转存预付")) return D4.ToString(2);
  if (name == U("销售时间")) return FBillTime.isEmpty() ? NowText() : FBillTime;
  if (name == U("标题")) return report::SlashLines(s.FSmallTitle);
  if (name == U("脚注")) return report::SlashLines(s.FSmallFooter);
  // D5 and D4 are the unpaid and stored amounts that ShowReport saved before printing.
  return QVariant();
}

// Flag prints, otherwise the receipt is previewed. An empty bill, or no template for the chosen
// style, returns true with nothing printed.
bool TPosSaleFrm::ShowReport(Money dPaied, Money dChange, Money dOffers, Money dFill, Money dUnPay, bool Flag) {
  if (MTE_List->IsEmpty()) return true;
  // Kept in members so that ReceiptVar and ReceiptData can read them while the template or raw job
  // is being built.
  D1 = dPaied;
  D2 = dChange;
  D3 = dOffers;
  D4 = dFill;
  D5 = dUnPay;
  const TSysSetCls& set = SysSet();
  // The raw path returns true once the job is queued. A later printer failure arrives through
  // JobFailed and ReceiptFailed, not through this result.
  if (Flag && set.FRawReceipt) {
    // Laid out and queued: the printer works while the counter goes on.
    const QByteArray job = BuildReceiptJob(LayoutReceipt(ReceiptData(), ReceiptColumns(set)), FDrawerInReceipt);
    TReceiptQueue::Instance().Enqueue(Panel_TransCode->text(), set.FReceiptTarget,
                                      report::PrinterByIndex(set.FSmallPrintIdx), job);
    return true;
  }
  const QString name = report::ReceiptTemplate(SysSet().FSmallStyle);
  if (name.isEmpty()) return true;
  const QString tpl = report::ReportPath(name);
  TReport rpt;
  rpt.ShowErrors = false;
  rpt.SetDataSet(MTE_List);
  rpt.SetVariables([this](const QString& n) { return ReceiptVar(n); });
  bool ok = rpt.LoadFromFile(tpl);
  // A printReceipt hook replaces printing altogether.
  if (ok && Flag && PosSeams().printReceipt) {
    ok = PosSeams().printReceipt(rpt);
  } else if (ok && Flag) {
    // Rendered here, printed by the queue's worker: a slow or dead page
    // printer never holds up the counter, and a failed receipt is kept.
    const QString printer =
        PosSeams().receiptPrinter ? PosSeams().receiptPrinter() : report::PrinterByIndex(set.FSmallPrintIdx);
    QByteArray pdf;
    // With no printer configured, nothing goes to the queue.
    if (printer.isEmpty()) ok = rpt.PrintOnIndex(-1);  // says that no printer is chosen
    else ok = rpt.ExportPdf(&pdf);
    if (ok) TReceiptQueue::Instance().EnqueuePdf(Panel_TransCode->text(), printer, pdf);
  } else if (ok) {
    ok = rpt.Preview(this);
  }
  // Any failure (load, print, export or preview) shows the error text with a hint to reprint, and
  // returns false.
  if (!ok)
    msg::Error(U("小票打印失败：") + rpt.ErrorText() + U("\n单据已保存，可用【补打小票】重新打印。"),
               QString::fromUtf8(msg::kTitle), this);
  return ok;
}

// Built from the last-bill panel, the D4/D5 amounts and the line table at the moment of printing,
// so it must run before the bill is cleared.
TReceiptData TPosSaleFrm::ReceiptData() const {
  const TSysSetCls& s = SysSet();
  TReceiptData r;
  r.Title = s.FSmallTitle;
  r.Footer = s.FSmallFooter;
  r.TransCode = Panel_TransCode->text();
  r.Time = FBillTime.isEmpty() ? NowText() : FBillTime;
  r.Cashier = ReceiptVar(U("收银员")).toString();
  r.Client = ReceiptVar(U("客户名称")).toString();
  // The bill amount is the sum of the line totals, not the panel's 帐单金额.
  r.Amount = BillAmount();
  r.Paid = ceCltPaied->Value();
  r.Offers = ceOffersMoney->Value();
  r.Change = ceChangeMoney->Value();
  r.UnPay = D5;
  r.Fill = D4;
  // Lines go in table order; gift lines carry their zeroed prices and the gift flag.
  for (int i = 0; i < MTE_List->RecordCount(); ++i) {
    TReceiptLine l;
    l.Name = MTE_List->Str(i, "GoodsName");
    l.Color = MTE_List->Str(i, "ColorName");
    l.Size = MTE_List->Str(i, "SizeName");
    l.Count = static_cast<int>(MTE_List->Int(i, "ICount"));
    l.Price = MTE_List->Cur(i, "RPrice");
    l.Total = MTE_List->Cur(i, "TotalMoney");
    l.Gift = MTE_List->Bool(i, "IsZengSong");
    r.Lines << l;
  }
  return r;
}

void TPosSaleFrm::OpenMoneyBox() { ::OpenMoneyBox(); }

// Gift lines count as 0 because GiftCurrentLine zeroes their totals; in return mode the totals are
// negative and so is the sum.
Money TPosSaleFrm::BillAmount() const { return MTE_List->Sum("TotalMoney"); }
bool TPosSaleFrm::IsReturnMode() const { return ToolButton5->isChecked(); }
Money TPosSaleFrm::StoredBalance() const { return atceYK->Value(); }
QString TPosSaleFrm::TransCode() const { return Panel_TransCode->text(); }

// Everything is taken from the screen: the client last looked up, the number, the mode, the bill
// amount and one TPosLine for each row.
TPosPostIn TPosSaleFrm::MakePostIn() const {
  TPosPostIn in;
  in.ClientID = FCurClientID;
  in.TransCode = Panel_TransCode->text();
  in.IsReturn = IsReturnMode();
  in.TransMoney = BillAmount();
  for (int r = 0; r < MTE_List->RecordCount(); ++r) in.Lines.push_back(PosLineFromRow(*MTE_List, r));
  // The in-doubt number and date set through SetInDoubt go along with the posting; both are empty
  // otherwise.
  in.InDoubtCode = inDoubtCode_;
  in.InDoubtDate = inDoubtDate_;
  return in;
}

// Clearing with empty values leaves the number shown; a non-empty code also becomes the number on
// screen.
void TPosSaleFrm::SetInDoubt(const QString& transCode, const QString& transDate) {
  inDoubtCode_ = transCode;
  inDoubtDate_ = transDate;
  // The bill keeps the in-doubt code, so posting again uses the same number.
  if (!transCode.isEmpty()) Panel_TransCode->setText(transCode);
}

// The order matters: the in-doubt state is cleared first, then the number and time come from the
// result, then the panel is filled, then the drawer and receipt.
void TPosSaleFrm::AfterPosted(const TPosPostResult& r, Money tendered, Money offers, bool print) {
  SetInDoubt(QString(), QString());
  Panel_TransCode->setText(r.TransCode);
  FBillTime = r.TransDate;
  SetBillMoneyInfo(BillAmount(), tendered, r.Change, offers);
  const TSysSetCls& set = SysSet();
  // A drawer on the receipt printer gets its pulse in the receipt's own job.
  FDrawerInReceipt = print && set.FRawReceipt && set.FReckonOpenBox && set.FUseMoneyBox && set.FMoneyBoxType == 3;
  // When the drawer hangs on the raw receipt printer (type 3) and a receipt is printed, the pulse
  // goes in the receipt job; otherwise FReckonOpenBox opens it here.
  if (set.FReckonOpenBox && !FDrawerInReceipt) ToolButton6Click();
  // The receipt is given the result's ReceiptChange, while the panel shows r.Change.
  if (print) ShowReport(tendered, r.ReceiptChange, offers, r.Fill, r.UnPay, true);
  // Reset after printing, since BuildReceiptJob reads it while ShowReport runs.
  FDrawerInReceipt = false;
}

// ---------------------------------------------------------------- client

void TPosSaleFrm::ClientLookup(const QString& text, bool typed) {
  // Runs inside PosRead: a lost server repeats the whole look-up once on the local copy.
  PosRead(this, [&] {
    const QString t = text.trimmed();
    PResultSet rs;
    // With FbCltConfirmFind, a typed text is also taken as an exact ID, not searched.
    if (SysSet().FbCltConfirmFind || !typed) {
      // Exact by the client's own ID: a picked row, the default client, a held
      // bill or the last receipt.
      rs = RunSql(kClientSqlExact + kNormal, {t});
    } else {
      // One client is taken, several open the picker, as does a text that
      // cannot be told in a moment.
      bool undecided = false;
      // Two rows are enough to tell one client from several.
      rs = FindPosClients(t, 2, &undecided);
      if (undecided) {
        txtClientRightButtonClick();
        return;
      }
    }
    // A null result means no client; FCurClientID and the panel keep the previous client.
    if (!rs) {
      msg::Error(U("无此客户信息！"), QString::fromUtf8(msg::kTitle), this);
      return;
    }
    // An exact look-up is never sent to the picker, even with several rows.
    if (typed && rs->RecordCount() > 1) {
      txtClientRightButtonClick();
      return;
    }
    TakeClientRow(rs);
  });
}

// Reads the current row of rs. The price level and default rebate from ClientTerms apply to goods
// added from now on, not to lines already on the bill.
void TPosSaleFrm::TakeClientRow(const PResultSet& rs) {
  // IsDef marks the default client, whose lifetime total is not read.
  FbIsDefClt = rs->Bool("IsDef");
  // Birthday is checked again for every client and reset first, so it never stays from the
  // previous client.
  const pricing::TPriceTerms terms = pricing::ClientTerms(*rs);
  FiUseSalePrice = terms.Level;
  FbIsBirthday = false;
  if (!rs->IsNull("BirthdayType") && !rs->IsNull("Birthday") &&
      IsClientBirthday(rs->Str("BirthdayType"), rs->Str("Birthday"), QDate::currentDate())) {
    FbIsBirthday = true;
    if (SysSet().FbBirthdayTips) msg::Info(U("此客户今天生日！"), QString::fromUtf8(msg::kTitle), this);
  }
  FdDefRebate = terms.Rebate;
  FCurClientID = rs->Str("ClientID");
  txtClient->setText(FCurClientID);
  txtCltName->setText(rs->Str("ClientName"));
  txtCltLevel->setText(rs->Str("LevelName"));
  txtJF->setText(rs->IsNull("Integral") ? "0" : rs->Str("Integral"));
  // Reset to zero first, so a default client never shows the previous client's total.
  atceLJ->SetValue(Money());
  atceYK->SetValue(rs->Cur("Balance"));
  txtGoods->setFocus();
  txtLastDate->setText(GetLastSaleDate(FCurClientID));
  if (!FbIsDefClt) atceLJ->SetValue(GetClientTotal(FCurClientID));
  // A change of client is saved in the open bill like a change of the lines.
  OpenBillChanged();
}

void TPosSaleFrm::txtClientKeyPress() { ClientLookup(txtClient->text(), true); }

// The picked ID is looked up exactly (typed false), so a picker result never opens the picker
// again.
void TPosSaleFrm::txtClientRightButtonClick() {
  if (!PosSeams().pickClient) return NotOpenYet();
  const QString id = PosSeams().pickClient(this);
  if (id.isEmpty()) return;
  txtClient->setText(id);
  ClientLookup(id, false);
}

// ---------------------------------------------------------------- goods

void TPosSaleFrm::GoodsLookup(const QString& text, bool typed) {
  // Runs inside PosRead, so a look-up that finds the server gone repeats once on the local copy.
  PosRead(this, [&] {
    // One variant is sold; several open the picker on the text, as does a
    // text that cannot be told in a moment (the picker goes on looking).
    bool undecided = false;
    // Two rows tell one variant from several; an untyped look-up is exact and never sets
    // undecided.
    PResultSet rs = FindPosGoods(text, typed, 2, &undecided);
    // An undecided typed search hands the text to the picker, which keeps looking.
    if (typed && undecided) {
      txtGoodsRightButtonClick();
      return;
    }
    if (!rs) {
      msg::Error(U("无此商品信息！"), QString::fromUtf8(msg::kTitle), this);
      return;
    }
    if (typed && rs->RecordCount() > 1) {
      txtGoodsRightButtonClick();
      return;
    }
    AddGoodsLine(rs);
  });
}

// The row read is the current row of rs. A stopped variant is refused before any line is added.
void TPosSaleFrm::AddGoodsLine(const PResultSet& rs) {
  if (rs->Bool("isStop")) {
    msg::Error(U("对不起，此商品已停用！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  pricing::TPriceTerms terms;
  // The client's level and rebate come from the last TakeClientRow; ClearBill resets the level to
  // 1 before the default client is looked up.
  terms.Level = FiUseSalePrice;
  terms.Rebate = FdDefRebate;
  terms.Promotions = SysSet().FbGoodsAction;
  terms.Decimals = SysSet().FMoneyDecimal;
  // Every addition prices one piece.
  const pricing::TLinePrice p = pricing::PriceLine(terms, *rs, 1);
  // Each scan appends its own row, even for a variant already on the bill; CheckStock adds such
  // rows up.
  const int row = MTE_List->Append({{"GoodsID", rs->Str("GoodsID")},
                                    {"GoodsName", rs->Str("GoodsName")},
                                    {"StyleID", rs->Str("StyleID")},
                                    {"ColorName", rs->Str("ColorName")},
                                    {"SizeName", rs->Str("SizeName")},
                                    {"Unit", rs->Str("Unit")},
                                    {"ICount", p.Count},
                                    {"Rebate", p.Rebate},
                                    {"TagPrice", rs->Cur("TagPrice").ToVariant()},
                                    {"CostPrice", rs->Real("CostPrice")},
                                    {"SalePrice", p.Price.ToVariant()},
                                    {"RPrice", p.RPrice.ToVariant()},
                                    {"Integral", 0},
                                    {"TotalMoney", p.Total.ToVariant()},
                                    {"IsZengSong", false},
                                    {"CurStorageCount", rs->Int("CurStorageCount")},
                                    {"Remark", QString("")}});
  // The new line becomes current and the box is cleared for the next scan.
  DBGridEh_POS->SetCurrentRow(row);
  txtGoods->clear();
}

void TPosSaleFrm::txtGoodsKeyPress() {
  // Enter on an empty goods box goes to checkout.
  if (txtGoods->text().trimmed().isEmpty()) {
    ToolButton2Click();
    return;
  }
  GoodsLookup(txtGoods->text(), true);
}

void TPosSaleFrm::txtGoodsRightButtonClick() {
  if (!PosSeams().pickGoods) return NotOpenYet();
  // The trimmed box text is passed to the picker; the returned ID is shown in the box and looked
  // up exactly.
  const QString id = PosSeams().pickGoods(this, txtGoods->text().trimmed());
  if (id.isEmpty()) return;
  txtGoods->setText(id);
  GoodsLookup(id, false);
}

// ---------------------------------------------------------------- lines

void TPosSaleFrm::DBGridEh_POSDblClick() {
  // The amend works on the current grid row, which is also the MTE_List row.
  const int row = DBGridEh_POS->CurrentRow();
  if (MTE_List->IsEmpty() || row < 0) return;
  TLineAmend a;
  a.ICount = static_cast<int>(MTE_List->Int(row, "ICount"));
  a.Rebate = MTE_List->Real(row, "Rebate");
  a.SalePrice = MTE_List->Cur(row, "SalePrice");
  a.RPrice = MTE_List->Cur(row, "RPrice");
  a.Remark = MTE_List->Str(row, "Remark");
  // An amendLine hook replaces the built-in dialog; a refusal or cancel changes nothing.
  const bool ok = PosSeams().amendLine ? PosSeams().amendLine(this, a) : AmendWithDialog(this, a);
  if (!ok) return;
  MTE_List->SetValue(row, "ICount", a.ICount);
  MTE_List->SetValue(row, "Rebate", a.Rebate);
  MTE_List->SetValue(row, "SalePrice", a.SalePrice.ToVariant());
  MTE_List->SetValue(row, "RPrice", a.RPrice.ToVariant());
  MTE_List->SetValue(row, "Remark", a.Remark.trimmed());
  // The total is recomputed from the amended price, rebate, RPrice and count. These six writes end
  // in a single open-bill save through the timer.
  MTE_List->SetValue(row, "TotalMoney", pricing::PriceWithRPrice(a.SalePrice, a.Rebate, a.RPrice, a.ICount).Total.ToVariant());
}

void TPosSaleFrm::GiftCurrentLine() {
  const int row = DBGridEh_POS->CurrentRow();
  // Only when gifting is enabled (FbGift); FbGiftTips adds a confirmation first.
  if (!SysSet().FbGift || MTE_List->IsEmpty() || row < 0) return;
  if (SysSet().FbGiftTips && !msg::Ask(U("确定赠送当前选择的商品吗？"), true, QString::fromUtf8(msg::kTitle), this)) return;
  MTE_List->SetValue(row, "IsZengSong", true);
  // Price, RPrice and total are zeroed, while the count and rebate stay; the remark marks the line
  // 赠送.
  MTE_List->SetValue(row, "SalePrice", 0.0);
  MTE_List->SetValue(row, "RPrice", 0.0);
  MTE_List->SetValue(row, "TotalMoney", 0.0);
  MTE_List->SetValue(row, "Remark", U("赠送"));
}

void TPosSaleFrm::DeleteCurrentLine() {
  const int row = DBGridEh_POS->CurrentRow();
  // Asks by goods name, and nothing is deleted on No.
  if (MTE_List->IsEmpty() || row < 0) return;
  if (!msg::Ask(U("确定删除【") + MTE_List->Str(row, "GoodsName") + U("】吗？"), true, QString::fromUtf8(msg::kTitle), this))
    return;
  MTE_List->Delete(row);
  // The same index stays current when it still exists, else the last row; for example, deleting
  // index 3 of 4 rows selects index 2.
  if (!MTE_List->IsEmpty()) DBGridEh_POS->SetCurrentRow(std::min(row, MTE_List->RecordCount() - 1));
}

void TPosSaleFrm::ListChanged() {
  // An empty bill is a sale again, with a sale number.
  if (MTE_List->IsEmpty() && ToolButton5->isChecked()) SetReturnMode(false);
}

// setChecked fires toggled, which marks the open bill; the number switches between XT and XS.
void TPosSaleFrm::SetReturnMode(bool on) {
  ToolButton5->setChecked(on);
  SetTransCode(on ? -1 : 1);
}

// The order matters: clearing the in-doubt state and lines first drops the open bill at once and
// ends return mode.
void TPosSaleFrm::ClearBill() {
  SetInDoubt(QString(), QString());
  MTE_List->EmptyTable();
  ListChanged();
  // The default client is looked up again, with the client state reset first.
  txtClient->setText(GetDefaultClientID());
  FbIsDefClt = false;
  FbIsBirthday = false;
  FiUseSalePrice = 1;
  // Cleared so that the exact look-up below sets a fresh client; until it succeeds the bill has
  // none.
  FCurClientID.clear();
  ClientLookup(txtClient->text(), false);
}

// ---------------------------------------------------------------- return mode

void TPosSaleFrm::ToolButton5Click() {
  // A click has already flipped the check, so `down` is the new state.
  const bool down = ToolButton5->isChecked();
  // With no lines, the flip is undone.
  if (MTE_List->IsEmpty()) {
    msg::Error(U("没有要退货的数据！"), QString::fromUtf8(msg::kTitle), this);
    ToolButton5->setChecked(!down);
    return;
  }
  // The number follows the new mode: XT on entering returns, XS on leaving.
  SetTransCode(down ? -1 : 1);
  // Each count is negated and its total recomputed; for example, 2 becomes −2 on entering and 2
  // again on leaving. Gift lines stay at zero.
  for (int r = 0; r < MTE_List->RecordCount(); ++r) {
    const qlonglong n = -MTE_List->Int(r, "ICount");
    MTE_List->SetValue(r, "ICount", n);
    MTE_List->SetValue(r, "TotalMoney",
                       pricing::PriceWithRPrice(MTE_List->Cur(r, "SalePrice"), MTE_List->Real(r, "Rebate"),
                                                MTE_List->Cur(r, "RPrice"), static_cast<int>(n))
                           .Total.ToVariant());
  }
  // Entering return mode goes straight to checkout.
  if (down) ToolButton2Click();
}

// ---------------------------------------------------------------- checkout

bool TPosSaleFrm::CheckStock() {
  // With FbZearSale, selling beyond stock is allowed and nothing is checked.
  if (SysSet().FbZearSale) return true;
  // The lines of one variant together: two scans of the last piece are two pieces.
  QVector<pricing::TStockNeed> need;
  // One need per row; FindStockShort sees repeated rows of one variant.
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    need.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Str(r, "GoodsName"), MTE_List->Int(r, "ICount")});
  if (const auto s = pricing::FindStockShort(need)) {
    msg::Error(U("【") + s->GoodsName + U("】库存不足，停止销售！"), QString::fromUtf8(msg::kTitle), this);
    return false;
  }
  return true;
}

// Runs inside PosRead, so the client check and the stock check repeat once on the local copy when
// the server is gone.
void TPosSaleFrm::ToolButton2Click() {
  PosRead(this, [&] {
    if (MTE_List->IsEmpty()) {
      msg::Error(U("没有要结帐的数据！"), QString::fromUtf8(msg::kTitle), this);
      return;
    }
    // The box is compared with the client last looked up, ignoring case.
    const QString box = txtClient->text().trimmed();
    if (box.isEmpty()) {
      msg::Error(U("请选择客户信息！"), QString::fromUtf8(msg::kTitle), this);
      txtClient->setFocus();
      return;
    }
    // The bill goes to the client last looked up; a different text in the box
    // (typed without Enter) is looked up first.
    if (FCurClientID.isEmpty() || box.compare(FCurClientID, Qt::CaseInsensitive) != 0) {
      // This existence check has no state filter, while ClientLookup only takes clients whose
      // State is 正常.
      if (!RunSql("select * from clientinfo where clientid=:cid", {box})) {
        msg::Error(U("您输入的会员卡号不存在！"), QString::fromUtf8(msg::kTitle), this);
        txtClient->setFocus();
        return;
      }
      ClientLookup(box, false);
      // When the exact look-up did not take the box's client (for example, one whose State is not
      // 正常 gives "无此客户信息！"), FCurClientID still differs and checkout stops.
      if (FCurClientID.compare(box, Qt::CaseInsensitive) != 0) {
        txtClient->setFocus();
        return;
      }
    }
    if (!CheckStock()) return;
    // ShowFrm returns 1 for a completed checkout; any other result leaves the bill on screen.
    if (TTransReckonFrm::ShowFrm(this) == 1) {
      ClearBill();
      // Drawn again after ClearBill so the next bill always starts with a sale number, whatever
      // mode was cleared.
      SetTransCode(1);
      FocusStart();
    }
  });
}

// ---------------------------------------------------------------- held bills

void TPosSaleFrm::ToolButton3Click() {
  // Held bills live on the server, so holding is refused while offline.
  if (TPosOffline::Instance().Active()) {
    msg::Error(OfflineHeldBillsText(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (MTE_List->IsEmpty()) {
    msg::Error(U("没有要挂单的数据！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // Each row is copied in THangLine's field order; the cost is turned into Money.
  QVector<hang::THangLine> lines;
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    lines.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Str(r, "GoodsName"), MTE_List->Str(r, "StyleID"),
                     MTE_List->Str(r, "Unit"), MTE_List->Str(r, "ColorName"), MTE_List->Str(r, "SizeName"),
                     MTE_List->Cur(r, "TagPrice"), Money::FromDouble(MTE_List->Real(r, "CostPrice")),
                     MTE_List->Cur(r, "SalePrice"), MTE_List->Real(r, "Rebate"), MTE_List->Cur(r, "RPrice"),
                     static_cast<int>(MTE_List->Int(r, "ICount")), MTE_List->Cur(r, "TotalMoney"),
                     MTE_List->Str(r, "Remark"), MTE_List->Bool(r, "IsZengSong")});
  try {
    // The bill goes to the client last looked up, else to the text in the box.
    hang::HoldBill(FCurClientID.isEmpty() ? txtClient->text().trimmed() : FCurClientID, lines);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  msg::Info(U("挂单完成！"), QString::fromUtf8(msg::kTitle), this);
  ClearBill();
  FocusStart();
}

// Reads from the result's current row to its end; a null result appends nothing. The gift flag is
// not read back and comes in as false.
void TPosSaleFrm::LoadLinesFrom(const PResultSet& rs) {
  for (; rs && !rs->Eof(); rs->Next()) {
    // The detail columns differ from the line table's: num, GoodsPrice, reprice, nmoney,
    // GoodsCost.
    MTE_List->Append({{"GoodsID", rs->Str("GoodsID")},
                      {"GoodsName", rs->Str("GoodsName")},
                      {"StyleID", rs->Str("StyleID")},
                      {"ColorName", rs->Str("ColorName")},
                      {"SizeName", rs->Str("SizeName")},
                      {"Unit", rs->Str("Unit")},
                      {"ICount", rs->Int("num")},
                      {"Rebate", rs->Real("rebate")},
                      {"TagPrice", rs->Cur("TagPrice").ToVariant()},
                      {"CostPrice", rs->Real("GoodsCost")},
                      {"SalePrice", rs->Cur("GoodsPrice").ToVariant()},
                      {"RPrice", rs->Cur("reprice").ToVariant()},
                      {"TotalMoney", rs->Cur("nmoney").ToVariant()},
                      {"IsZengSong", false},
                      {"CurStorageCount", 0},
                      {"Integral", 0},
                      {"Remark", rs->Str("Remark")}});
  }
}

// Called by the take-back helpers inside their transaction, through the keep callback in
// ToolButton4Click.
void TPosSaleFrm::LoadHeldBill(const hang::THangBill& bill) {
  MTE_List->EmptyTable();
  // Emptied first, so a bill left in return mode goes back to sale mode before the held lines
  // arrive.
  ListChanged();
  txtClient->setText(bill.CSID);
  // Cleared so that the exact look-up sets the held bill's client, even when it is the one already
  // shown.
  FCurClientID.clear();
  ClientLookup(bill.CSID, false);
  // Held prices and discounts stay; the client's current discount is not applied again.
  for (const hang::THangLine& l : bill.Lines)
    MTE_List->Append({{"GoodsID", l.GoodsID},
                      {"GoodsName", l.GoodsName},
                      {"StyleID", l.StyleID},
                      {"ColorName", l.ColorName},
                      {"SizeName", l.SizeName},
                      {"Unit", l.Unit},
                      {"ICount", l.Num},
                      {"Rebate", l.Rebate},
                      {"TagPrice", l.TagPrice.ToVariant()},
                      {"CostPrice", l.GoodsCost.ToDouble()},
                      {"SalePrice", l.GoodsPrice.ToVariant()},
                      {"RPrice", l.RePrice.ToVariant()},
                      {"TotalMoney", l.NMoney.ToVariant()},
                      {"IsZengSong", l.IsZengSong},
                      {"CurStorageCount", 0},
                      {"Integral", 0},
                      {"Remark", l.Remark}});
  // A held return comes back in return mode.
  if (hang::IsReturn(bill.Lines)) SetReturnMode(true);
  // The first held line becomes current.
  if (!MTE_List->IsEmpty()) DBGridEh_POS->SetCurrentRow(0);
}

// Taking back works on the server's held bills, so it is refused while offline.
void TPosSaleFrm::ToolButton4Click() {
  if (TPosOffline::Instance().Active()) {
    msg::Error(OfflineHeldBillsText(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  THangPick pick;
  // pickHangBills (a number or a client, with AllOfClient) is used over pickHangBill (a number
  // only).
  if (PosSeams().pickHangBills) pick = PosSeams().pickHangBills(this);
  else if (PosSeams().pickHangBill) pick.Key = PosSeams().pickHangBill(this);
  else return NotOpenYet();
  if (pick.Key.isEmpty()) return;
  // The held rows are deleted and the bill is saved as the counter's open
  // bill in one transaction: a bill that cannot be deleted is not taken back,
  // one taken back cannot be taken again, and a kill at any moment leaves it
  // either held or open. What fails puts the screen back as it was.
  const TOpenBill before = CurrentOpenBill();
  hang::THangBill bill;
  bool onScreen = false;
  // Puts the held bill on screen and saves it as the open bill; onScreen records that the screen
  // changed.
  const auto keep = [this, &onScreen](const hang::THangBill& b) {
    onScreen = true;
    LoadHeldBill(b);
    SaveOpenBill(CurrentOpenBill());
  };
  // Only a screen that was changed is restored. Since openBillReady_ is set, the restore is saved
  // as the open bill again.
  const auto putBack = [this, &onScreen, &before] {
    if (!onScreen) return;
    ShowOpenBill(before);
  };
  try {
    // A single number is taken back with TakeBackBill, a client's bills together with
    // TakeBackClientBills.
    if (!pick.AllOfClient) {
      if (!hang::TakeBackBill(pick.Key, &bill, keep)) {
        putBack();
        msg::Error(U("挂单【") + pick.Key + U("】已被取走！"), QString::fromUtf8(msg::kTitle), this);
        return;
      }
    } else {
      bool mixed = false;
      if (!hang::TakeBackClientBills(pick.Key, &bill, &mixed, keep)) {
        putBack();
        msg::Error(mixed ? U("客户【") + pick.Key + U("】的挂单中既有销售又有退货，不能一起取回，请逐张取单！")
                         : U("客户【") + pick.Key + U("】的挂单已被取走！"),
                   QString::fromUtf8(msg::kTitle), this);
        return;
      }
    }
  } catch (const EDbError& e) {
    putBack();
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // Only a take-back of a client's bills is announced, with the number of held bills taken.
  if (pick.AllOfClient)
    msg::Info(U("已取回客户【") + pick.Key + U("】的") + QString::number(bill.Codes.size()) + U("张挂单"),
              QString::fromUtf8(msg::kTitle), this);
}

// ---------------------------------------------------------------- reprint

void TPosSaleFrm::ReprintLast() {
  // The newest sale (transtype like "销售%") by date and then by number is reprinted.
  if (!msg::Ask(U("确定重打最后一次消费单吗？"), true, QString::fromUtf8(msg::kTitle), this)) return;
  // Read directly, not inside PosRead.
  PResultSet t = RunSql("select * from transinfo where transtype like :tt order by transdate desc, Transcode desc limit 1",
                        {U("销售%")});
  if (t) {
    txtClient->setText(t->Str("csid"));
    ClientLookup(t->Str("csid"), false);
    SetBillMoneyInfo(t->Cur("TransMoney"), t->Cur("PayMoney"), t->Cur("ChangeMoney"), t->Cur("OffersMoney"));
    Panel_TransCode->setText(t->Str("transcode"));
    FBillTime = t->Str("transdate");
    MTE_List->EmptyTable();
    // The lines come from transdetail joined to the variant and style; LoadLinesFrom maps the
    // column names.
    LoadLinesFrom(RunSql("select T1.*,goodsname,Brand,ColorName,TagPrice,SizeName,BarCode,T2.styleid,unit from transdetail T1 "
                         "join goodsdetailinfo T3 on T1.goodsid=T3.goodsid join goodsinfo T2 on T3.styleid=T2.styleid "
                         "left join brandinfo T4 on T2.brandid=T4.brandid where transcode=:tc",
                         {t->Str("transcode")}));
    // The change the bill moved onto the card, as the first receipt showed it.
    const Money fill = Money::FromVariant(
        DM().Scalar("select sum(fillmoney) from ClientFillLog where ClientID=:cid and Remark=:rm",
                    {t->Str("csid"), ChangeToStoredRemark(t->Str("transcode"))}));
    // The unpaid amount is TransMoney − OffersMoney − PaidMoney; for example, 100 − 5 − 95 gives
    // 0.
    if (!MTE_List->IsEmpty())
      ShowReport(t->Cur("PayMoney"), t->Cur("ChangeMoney"), t->Cur("OffersMoney"), fill,
                 t->Cur("TransMoney") - t->Cur("OffersMoney") - t->Cur("PaidMoney"), true);
  }
  // Whatever is on screen is cleared afterwards and a new sale number drawn, whether or not a bill
  // was found.
  FBillTime.clear();
  ClearBill();
  SetTransCode(1);
}

// ---------------------------------------------------------------- other buttons

void TPosSaleFrm::ToolButton6Click() { OpenMoneyBox(); }

void TPosSaleFrm::ToolButton7Click() { Exec<TLockSysFrm>(this); }

void TPosSaleFrm::ToolButton8Click() {
  if (!PosSeams().redeemPoints) return NotOpenYet();
  PosSeams().redeemPoints(this);
}

void TPosSaleFrm::ToolButton1Click() {
  if (!PosSeams().addClient) return NotOpenYet();
  PosSeams().addClient(this);
}

// Maps a hot-key action from the key table to the same code the buttons and boxes run.
void TPosSaleFrm::RunHotKeyAction(int action) {
  switch (action) {
    case hkReckon: ToolButton2Click(); break;
    case hkMod: DBGridEh_POSDblClick(); break;
    case hkZS: GiftCurrentLine(); break;
    case hkBack:
      // The check is flipped first, because calling ToolButton5Click directly bypasses the click
      // that would flip it.
      ToolButton5->setChecked(!ToolButton5->isChecked());
      ToolButton5Click();
      break;
    case hkMoneyBox: ToolButton6Click(); break;
    case hkHangup: ToolButton3Click(); break;
    case hkGetBill: ToolButton4Click(); break;
    case hkLookScr: ToolButton7Click(); break;
    case hkOpenMem: txtClientRightButtonClick(); break;
    case hkOpenGoods: txtGoodsRightButtonClick(); break;
    case hkChange: ToolButton8Click(); break;
    case hkRPrint: ReprintLast(); break;
    default: break;
  }
}

// Returns whether the key was used. Built-in keys come first, then the hot-key table.
bool TPosSaleFrm::FormKeyDown(QKeyEvent* e) {
  const int key = e->key();
  // The keypad flag is dropped, so keypad Enter, arrows and Delete count as the plain keys.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool gridFocused = DBGridEh_POS->View()->hasFocus();
  bool used = false;
  // False only where a built-in key declines, so its hot key is skipped. A built-in key that acted
  // still has the table consulted.
  bool lookup = true;
  if (mods == Qt::NoModifier) {
    switch (key) {
      // Esc only asks when there are lines, and it is always used, so it never reaches reject.
      case Qt::Key_Escape:
        if (!MTE_List->IsEmpty() && msg::Ask(U("是否取消当前单据？"), true, QString::fromUtf8(msg::kTitle), this))
          ClearBill();
        // Used even with an empty bill, so Esc never closes the window.
        used = true;
        break;
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (MTE_List->IsEmpty() || gridFocused) {
          lookup = false;
          break;
        }
        {
          const int row = DBGridEh_POS->CurrentRow();
          // Clamped at both ends; for example, Up on row 0 stays on row 0.
          const int next = key == Qt::Key_Up ? std::max(0, row - 1) : std::min(MTE_List->RecordCount() - 1, row + 1);
          DBGridEh_POS->SetCurrentRow(next);
        }
        used = true;
        break;
      case Qt::Key_Right:
        // In the goods box, Right is swallowed.
        if (focusWidget() == txtGoods) used = true;
        break;
      case Qt::Key_Delete:
        if (MTE_List->IsEmpty()) {
          lookup = false;
          break;
        }
        {
          const int before = MTE_List->RecordCount();
          DeleteCurrentLine();
          // A declined deletion also skips the hot-key table for Delete.
          if (MTE_List->RecordCount() == before) lookup = false;
        }
        used = true;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter in the grid amends the current line; elsewhere it is not used here, unless a hot
        // key matches.
        if (gridFocused) {
          DBGridEh_POSDblClick();
          used = true;
        }
        break;
      case Qt::Key_F2:
        txtClient->setFocus();
        txtClient->selectAll();
        used = true;
        break;
      case Qt::Key_F4:
        txtGoods->setFocus();
        used = true;
        break;
      default:
        break;
    }
  } else if (mods == Qt::ControlModifier && key == Qt::Key_F1) {
    // Ctrl+F1 is used even without right 703; only the settings window needs the right.
    if (HasRight(703)) Exec<TShortkeySetFrm>(this);
    used = true;
  }
  if (lookup) {
    // The key is converted to the stored shortcut form; a negative action means no match.
    const int action = FindHotKeyAction(QtKeyToShortCut(e->keyCombination().toCombined()));
    if (action >= 0) {
      RunHotKeyAction(action);
      used = true;
    }
  }
  return used;
}

// ---------------------------------------------------------------- closing

bool TPosSaleFrm::CanClose() {
  // An unfinished bill asks whether to leave it.
  if (!MTE_List->IsEmpty())
    return msg::Ask(U("当前数据没有结帐，是否退出？"), false, QString::fromUtf8(msg::kTitle), this);
  // A POS-only session asks whether to quit the program.
  if (app::PosOnly) return msg::Ask(U("确定退出系统吗？"), true, QString::fromUtf8(msg::kTitle), this);
  return true;
}

void TPosSaleFrm::reject() {
  // Esc is handled as a key; only a close asks.
  if (closing_ || CanClose()) {
    // closing_ makes a second reject during the close go through without asking again.
    closing_ = true;
    Timer1->stop();
    TBaseFrm::reject();
  }
}

// The window registry opens the counter modally; the int argument is ignored.
void RegisterPosCounterWindows() {
  RegisterWindow("TPosSaleFrm", [](QWidget* parent, int) { Exec<TPosSaleFrm>(parent); });
}
