/*
 * The wholesale sale-out or sales-return document window, with Tag 1 for sale-out and -1 for
 * return. A client look-up fills the header and puts the client's ID into the client box's hint,
 * and the frames' party checks and saving read that hint. Two stacked entry frames add lines
 * through the TEntryHost callbacks into an in-memory table shown by a read-only grid. Saving opens
 * the checkout dialog, which posts through the TCheckoutParent built by SaleOutParent and then
 * calls AfterPosted. The SaleOutSeams hooks, filled by RegisterSaleOutWindows, supply the client
 * picker, the client editor and, optionally, line amending and report output.
 */
#include "sale_out_frm.h"

#include "checkout_parent.h"
#include "picker_ops.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "like_text.h"
#include "line_pricing.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "msg.h"
#include "oper.h"
#include "pickers_frm.h"
#include "pos_line_rows.h"
#include "client_mng_frm.h"
#include "report.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "trans_reckon_frm.h"
#include "window_registry.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
QString Title() { return QString::fromUtf8(msg::kTitle); }

// The query ends in "and " so that a condition such as kClientExact can be appended; the join to
// LevelInfo supplies lrebate, which TakeClientRow passes to DefaultRebate.
const char* const kClientSql =
    "select T1.*,LevelName,lrebate from ClientInfo T1,LevelInfo T2 where T1.LevelID=T2.LevelID and ";
// The exact look-up after a choice: by the client's own ID (a name, initials
// or telephone that several clients share would pick any of them).
const char* const kClientExact = "ClientID = :memid";

// Fills the goods-modify dialog with the line's values. On cancel it returns false and leaves `a`
// untouched; on accept it copies every field back, taking the quantity from f.Count().
bool AmendWithDialog(QWidget* parent, TLineAmend& a) {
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

// A display-only money box: with no focus policy, Tab skips it.
TCurrencyEdit* ReadOnlyMoney(QWidget* parent) {
  auto* e = new TCurrencyEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

}  // namespace

// A function-local static, so every sale-out window shares one set of hooks. Each hook stays empty
// until RegisterSaleOutWindows sets it, and every caller checks for empty before calling it.
TSaleOutSeams& SaleOutSeams() {
  static TSaleOutSeams s;
  return s;
}

namespace {
// Declared ahead because the constructor registers it before its definition further down.
TCheckoutParent SaleOutParent(QWidget* w);
}  // namespace

// Any tag other than -1 becomes 1. For example, tag 0 opens a sale-out window.
TSaleOutFrm::TSaleOutFrm(QWidget* parent, int tag) : TBaseFrm(parent), Tag(tag == -1 ? -1 : 1) {
  // The checkout dialog this window opens knows it by its class name.
  CheckoutParents().insert("TSaleOutFrm", SaleOutParent);
  FTag = Tag;
  setObjectName("TSaleOutFrm");
  setWindowTitle(Tag == 1 ? U("销售出库") : U("销售退货"));

  // Tool bar.
  auto* bar = new QHBoxLayout;
  // 611 is also the right that btnAddClientClick checks with HasRight.
  btnAddClient = ui::AddBarButton(bar, this, U("添加客户[F2]"), 611);
  btnPreview = ui::AddBarButton(bar, this, U("预览单据[F3]"), 0);
  ToolButton2 = ui::AddBarButton(bar, this, U("保存单据[F5]"), 0);
  btnDelete = ui::AddBarButton(bar, this, U("删除选择商品"), 0);
  btnClose = ui::AddBarButton(bar, this, U("关闭[Esc]"), 0);
  bar->addStretch();

  // Header.
  txtNO = new QLineEdit(this);
  txtNO->setReadOnly(true);
  txtNO->setFocusPolicy(Qt::NoFocus);
  DateTimePicker1 = new QDateTimeEdit(this);
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
  DateTimePicker1->setCalendarPopup(true);
  txtRemark = new QLineEdit(this);
  txtRemark->setMaxLength(100);
  txtClient = new TButtonEdit(this);
  txtClient->setObjectName("txtClient");
  atceBalance = ReadOnlyMoney(this);
  atceArrears = ReadOnlyMoney(this);
  atceConsumption = ReadOnlyMoney(this);
  txtLastDate = new QLineEdit(this);
  txtLastDate->setReadOnly(true);
  txtLastDate->setFocusPolicy(Qt::NoFocus);
  auto* head = new QGridLayout;
  // Each header cell takes two grid columns: the caption goes in 2c and the widget in 2c+1. The
  // three pairs therefore fill columns 0 to 5, and only the widget columns 1, 3 and 5 are
  // stretched.
  auto cell = [&](int r, int c, const QString& caption, QWidget* w) {
    head->addWidget(new QLabel(caption, this), r, c * 2);
    head->addWidget(w, r, c * 2 + 1);
  };
  cell(0, 0, U("单据编号："), txtNO);
  cell(0, 1, U("开单日期："), DateTimePicker1);
  cell(0, 2, U("客户名称："), txtClient);
  cell(1, 0, U("账户余额："), atceBalance);
  cell(1, 1, U("累计欠款："), atceArrears);
  cell(1, 2, U("累计消费："), atceConsumption);
  cell(2, 0, U("最后消费日期："), txtLastDate);
  head->addWidget(new QLabel(U("备注信息："), this), 2, 2);
  // The remark box spans columns 3 to 5, taking the place of the third pair.
  head->addWidget(txtRemark, 2, 3, 1, 3);
  for (int c = 1; c < 6; c += 2) head->setColumnStretch(c, 1);

  // Line entry: the two frames over each other.
  auto* grpAdd = new QGroupBox(U("添加商品"), this);
  auto* grpMode = new QGroupBox(U("添加商品选项"), grpAdd);
  rbCode = new QRadioButton(U("编码纵向输入模式 [F6]"), grpMode);
  rbMatrix = new QRadioButton(U("横向尺码输入模式 [F7]"), grpMode);
  rbCode->setChecked(true);
  rbCode->setFocusPolicy(Qt::NoFocus);
  rbMatrix->setFocusPolicy(Qt::NoFocus);
  RadioGroup1 = new QButtonGroup(this);
  // The button IDs 0 and 1 are the mode numbers that SelectMode, MyInitForm and TakeClientRow
  // compare with checkedId. Mode 1 is the matrix frame at stack index 1.
  RadioGroup1->addButton(rbCode, 0);
  RadioGroup1->addButton(rbMatrix, 1);
  auto* modeBox = new QVBoxLayout(grpMode);
  modeBox->addWidget(rbCode);
  modeBox->addWidget(rbMatrix);
  modeBox->addStretch();
  Frame1 = new TSaleOutGoodsFrame(TEntryMode::Wholesale, grpAdd);
  Frame2 = new TSaleOutGoodsVFrame(TEntryMode::Wholesale, grpAdd);
  stkFrames = new QStackedWidget(grpAdd);
  stkFrames->addWidget(Frame1);
  stkFrames->addWidget(Frame2);
  auto* addBox = new QHBoxLayout(grpAdd);
  addBox->addWidget(grpMode);
  addBox->addWidget(stkFrames, 1);

  // The lines.
  MTE_List = new TMemTable(this);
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
  // Builds the display format from the money decimals: 2 gives "0.00", while 0 or a negative value
  // gives "0".
  const QString money = SysSet().FMoneyDecimal <= 0 ? "0" : "0." + QString(SysSet().FMoneyDecimal, '0');
  DBG_List = new TDataGrid(this);
  DBG_List->AddColumn("GoodsID", U("商品编码"), 130).FooterText(U("合计"));
  DBG_List->AddColumn("GoodsName", U("商品名称"), 160);
  DBG_List->AddColumn("StyleID", U("款号"), 80);
  DBG_List->AddColumn("ColorName", U("颜色"), 60);
  DBG_List->AddColumn("SizeName", U("尺码"), 50);
  DBG_List->AddColumn("Unit", U("单位"), 40);
  DBG_List->AddColumn("TagPrice", U("吊牌价"), 80).Format(money);
  DBG_List->AddColumn("SalePrice", U("单价"), 80).Format(money);
  DBG_List->AddColumn("Rebate", U("折扣"), 50).Format("0.00");
  DBG_List->AddColumn("RPrice", U("折后价"), 80).Format(money);
  DBG_List->AddColumn("ICount", U("数量"), 60).FooterSum("0");
  DBG_List->AddColumn("TotalMoney", U("合计金额"), 100).Format(money).FooterSum(money);
  DBG_List->SetShowRecNo(true);
  // The grid cannot be edited in place; lines change only through the double-click amend in
  // DBG_ListDblClick.
  DBG_List->SetReadOnly(true);
  DBG_List->SetSortable(false);
  DBG_List->SetDataSet(MTE_List);

  auto* root = new QVBoxLayout(this);
  root->addLayout(bar);
  root->addLayout(head);
  root->addWidget(grpAdd);
  root->addWidget(DBG_List, 1);
  // The entry panel keeps to what its boxes need; the list takes the rest.
  grpAdd->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  stkFrames->setMaximumHeight(290);
  resize(1000, 740);

  // The frames ask the window for the sign, the client's terms and the lines listed.
  TEntryHost host;
  // The frames read the document's sign from Tag on each call.
  host.Sign = [this] { return Tag; };
  // The terms are built at each call, so they follow the price level and default rebate of the
  // client looked up last. Promotions are always off here.
  host.Terms = [this] {
    pricing::TPriceTerms t;
    t.Kind = pricing::TPriceKind::Sale;
    t.Level = FiUseSalePrice;
    t.Rebate = FdCltDefRebate;
    t.Promotions = false;
    t.Decimals = SysSet().FMoneyDecimal;
    return t;
  };
  host.CheckParty = [this] { return CheckClient(U("请选择客户信息！")); };
  host.CheckPartyForAdd = [this] { return CheckClient(U("请先选择客户！")); };
  // Reports each listed line's code, name and quantity, read fresh at each call.
  host.ListedLines = [this] {
    QVector<pricing::TStockNeed> need;
    for (int r = 0; r < MTE_List->RecordCount(); ++r)
      need.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Str(r, "GoodsName"), MTE_List->Int(r, "ICount")});
    return need;
  };
  host.AddLines = [this](const QVector<TEntryLine>& l) { return AddLines(l); };
  Frame1->SetHost(host);
  Frame2->SetHost(host);

  OnMyKeyPress(txtRemark);
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this](int id) { SelectMode(id); });
  connect(txtClient, &TButtonEdit::ButtonClick, this, [this] { txtClientButtonClick(); });
  // A client box edited after a look-up names nobody until it is looked up again.
  connect(txtClient, &QLineEdit::textEdited, this, [this] { txtClient->SetHint(QString()); });
  // The document number depends on the date, so a new date regenerates it; the time is reset to
  // now as well.
  connect(DateTimePicker1, &QDateTimeEdit::dateChanged, this, [this] {
    DateTimePicker1->setTime(QTime::currentTime());
    SetTransCode();
  });
  connect(btnAddClient, &QPushButton::clicked, this, [this] { btnAddClientClick(); });
  connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
  connect(ToolButton2, &QPushButton::clicked, this, [this] { ToolButton2Click(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteCurrentLine(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(DBG_List, &TDataGrid::CellDblClick, this, [this](int, int) { DBG_ListDblClick(); });
  ApplyRights(this);
}

// Runs the window modally and returns the dialog's result.
int TSaleOutFrm::ShowFrm(int value, QWidget* parent) {
  TSaleOutFrm f(parent, value);
  return ui::ExecModal(&f);
}

void TSaleOutFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // The set-up runs only on the first show; later show events skip it.
  if (shown_) return;
  shown_ = true;
  setWindowTitle(Tag == 1 ? U("销售出库") : U("销售退货"));
  Frame1->FParFrm = this;
  Frame2->FParFrm = this;
  FdCltDefRebate = 1.0;
  {
    // Blocked so that dateChanged does not fire here; SetTransCode is called explicitly right
    // after.
    const QSignalBlocker b(DateTimePicker1);
    DateTimePicker1->setDateTime(QDateTime::currentDateTime());
  }
  SetTransCode();
  MyInitForm();
  txtClient->setFocus();
}

// Uses the prefix "XS" for a sale-out and "XT" for a return, with the date picked.
void TSaleOutFrm::SetTransCode() { txtNO->setText(GetTransCode(Tag == 1 ? "XS" : "XT", DateTimePicker1->date())); }

void TSaleOutFrm::MyInitForm() {
  // Resets both frames whatever the mode: quantity 1 and the client's default rebate. Focus goes
  // to the entry box of the mode checked, but only while the window is visible.
  Frame1->Clear(false);
  Frame2->Clear(false);
  Frame1->cnSaleNum->SetValue(1);
  Frame1->cneRebate->SetValue(FdCltDefRebate);
  Frame2->cneRebate->SetValue(FdCltDefRebate);
  QWidget* box = RadioGroup1->checkedId() == 1 ? Frame2->EntryBox() : Frame1->EntryBox();
  if (isVisible()) box->setFocus();
}

void TSaleOutFrm::SelectMode(int mode) {
  (mode == 1 ? rbMatrix : rbCode)->setChecked(true);
  stkFrames->setCurrentIndex(mode == 1 ? 1 : 0);
  MyInitForm();
}

bool TSaleOutFrm::CheckClient(const QString& text) {
  // A client counts as chosen only when the hint holds an ID; text typed into the box does not
  // count.
  if (!txtClient->Hint().isEmpty()) return true;
  msg::Error(text, Title(), this);
  txtClient->setFocus();
  return false;
}

QString TSaleOutFrm::ClientID() const { return txtClient->Hint(); }

// ---------------------------------------------------------------- client

void TSaleOutFrm::ClientLookup(const QString& text, bool typed) {
  // A typed text searches the active clients. A chosen ID is matched exactly, restricted to
  // clients whose State is '正常'. A null result set shows the "no such client" error and leaves the
  // header as it was.
  const QString t = text.trimmed();
  PResultSet rs;
  const QString normal = U(" and State='正常'");
  if (typed) {
    rs = pickers::SearchActiveClients(t);
  } else {
    rs = RunSql(kClientSql + QString(kClientExact) + normal, {t});
  }
  if (!rs) {
    msg::Error(U("无此客户信息！"), Title(), this);
    return;
  }
  // With more than one match, the picker opens seeded with the box's text, and it looks the choice
  // up again by ID.
  if (typed && rs->RecordCount() > 1) {
    txtClientButtonClick();
    return;
  }
  TakeClientRow(rs);
}

void TSaleOutFrm::TakeClientRow(const PResultSet& rs) {
  // Sets the window's client state, rebates and account figures from one result row, then moves
  // focus to the entry box. The birthday check needs both BirthdayType and Birthday to be
  // non-null.
  FbIsDefClt = rs->Bool("IsDef");
  const pricing::TPriceTerms terms = pricing::ClientTerms(*rs);
  FiUseSalePrice = terms.Level;
  FbIsBirthday = !rs->IsNull("BirthdayType") && !rs->IsNull("Birthday") &&
                 IsClientBirthday(rs->Str("BirthdayType"), rs->Str("Birthday"), QDate::currentDate());
  if (FbIsBirthday && SysSet().FbBirthdayTips) msg::Info(U("此客户今天生日！"), Title(), this);
  const QString id = rs->Str("ClientID");
  txtClient->setText(rs->Str("ClientName"));
  // The hint set here is what CheckClient, ToolButton2Click and MakePostIn read as the client's
  // ID.
  txtClient->SetHint(id);
  txtClient->setPlaceholderText(id);
  FdCltDefRebate = pricing::DefaultRebate(rs->Real("CRebate"), rs->Field("lrebate"));
  Frame1->cneRebate->SetValue(FdCltDefRebate);
  Frame2->cneRebate->SetValue(FdCltDefRebate);
  atceBalance->SetValue(rs->Cur("Balance"));
  txtLastDate->setText(GetLastSaleDate(id));
  // The walk-in default client shows no accumulated consumption (0); other clients show the sum
  // from GetClientTotal.
  atceConsumption->SetValue(FbIsDefClt ? Money() : GetClientTotal(id));
  atceArrears->SetValue(GetClientDebt(id));
  (RadioGroup1->checkedId() == 1 ? Frame2->EntryBox() : Frame1->EntryBox())->setFocus();
}

void TSaleOutFrm::txtClientKeyPress() { ClientLookup(txtClient->text(), true); }

void TSaleOutFrm::txtClientButtonClick() {
  // An empty ID means the hook is not set or nothing was chosen, and the look-up is skipped.
  // Otherwise the ID briefly fills the box until TakeClientRow replaces it with the name.
  const QString id = SaleOutSeams().pickClient ? SaleOutSeams().pickClient(this, txtClient->text().trimmed()) : QString();
  if (id.isEmpty()) return;
  txtClient->setText(id);
  ClientLookup(id, false);
}

void TSaleOutFrm::btnAddClientClick() {
  // Checks the button's state and the right together, so the F2 path obeys the same rule as the
  // click.
  if (!btnAddClient->isEnabled() || !HasRight(611)) return;
  if (SaleOutSeams().addClient) SaleOutSeams().addClient(this);
}

// ---------------------------------------------------------------- lines

bool TSaleOutFrm::AddLines(const QVector<TEntryLine>& lines) {
  // Each entry line is appended with its texts trimmed and an empty remark. The last row becomes
  // current, and the entry frames are reset for the next line. The method always returns true.
  for (const TEntryLine& l : lines)
    MTE_List->Append({{"GoodsID", l.GoodsID.trimmed()},
                      {"GoodsName", l.GoodsName.trimmed()},
                      {"StyleID", l.StyleID.trimmed()},
                      {"ColorName", l.ColorName.trimmed()},
                      {"SizeName", l.SizeName.trimmed()},
                      {"Unit", l.Unit.trimmed()},
                      {"CostPrice", l.CostPrice},
                      {"TagPrice", l.TagPrice.ToVariant()},
                      {"SalePrice", l.Price.ToVariant()},
                      {"Rebate", l.Rebate},
                      {"RPrice", l.RPrice.ToVariant()},
                      {"ICount", l.ICount},
                      {"TotalMoney", l.TotalMoney.ToVariant()},
                      {"Remark", QString()}});
  if (!MTE_List->IsEmpty()) DBG_List->SetCurrentRow(MTE_List->RecordCount() - 1);
  MyInitForm();
  return true;
}

void TSaleOutFrm::DBG_ListDblClick() {
  // Nothing happens on an empty list or when no row is current.
  const int row = DBG_List->CurrentRow();
  if (MTE_List->IsEmpty() || row < 0) return;
  TLineAmend a;
  a.ICount = static_cast<int>(MTE_List->Int(row, "ICount"));
  a.Rebate = MTE_List->Real(row, "Rebate");
  a.SalePrice = MTE_List->Cur(row, "SalePrice");
  a.RPrice = MTE_List->Cur(row, "RPrice");
  a.Remark = MTE_List->Str(row, "Remark");
  const bool ok = SaleOutSeams().amendLine ? SaleOutSeams().amendLine(this, a) : AmendWithDialog(this, a);
  if (!ok) return;
  // A quantity against the document's kind keeps the kind's sign.
  const int count = Tag == 1 ? std::abs(a.ICount) : -std::abs(a.ICount);
  // For example, in a return (Tag -1) an entered 3 becomes -3, and in a sale-out an entered -2
  // becomes 2.
  MTE_List->SetValue(row, "ICount", count);
  MTE_List->SetValue(row, "Rebate", a.Rebate);
  MTE_List->SetValue(row, "SalePrice", a.SalePrice.ToVariant());
  MTE_List->SetValue(row, "RPrice", a.RPrice.ToVariant());
  MTE_List->SetValue(row, "Remark", a.Remark.trimmed());
  // The line total is worked out again from the amended price, rebate, discounted price and signed
  // quantity, so it stays in step with the grid's footer sum.
  MTE_List->SetValue(row, "TotalMoney", pricing::PriceWithRPrice(a.SalePrice, a.Rebate, a.RPrice, count).Total.ToVariant());
}

void TSaleOutFrm::DeleteCurrentLine() {
  const int row = DBG_List->CurrentRow();
  if (MTE_List->IsEmpty() || row < 0) return;
  if (!msg::Ask(U("确定删除选择商品吗？"), true, Title(), this)) return;
  MTE_List->Delete(row);
  // The selection stays at the same index, or moves to the new last row. For example, deleting
  // index 4 of 5 rows leaves 4 rows, and the current row becomes min(4, 3) = 3.
  if (!MTE_List->IsEmpty()) DBG_List->SetCurrentRow(std::min(row, MTE_List->RecordCount() - 1));
}

// ---------------------------------------------------------------- saving

Money TSaleOutFrm::BillAmount() const { return MTE_List->Sum("TotalMoney"); }
Money TSaleOutFrm::StoredBalance() const { return atceBalance->Value(); }

void TSaleOutFrm::ToolButton2Click() {
  // The checks run in order (client, lines, number), and the first one to fail stops the save.
  if (txtClient->Hint().isEmpty()) {
    msg::Error(U("终止保存单据，请选择客户！"), Title(), this);
    txtClient->setFocus();
    return;
  }
  if (MTE_List->IsEmpty()) {
    msg::Error(U("终止保存单据，无数据保存！"), Title(), this);
    return;
  }
  if (txtNO->text().trimmed().isEmpty()) {
    msg::Error(U("单据编号不能为空！"), Title(), this);
    return;
  }
  // The stock of the whole list, per variant, before the money is taken.
  if (Tag == 1 && !SysSet().FbZearSale) {
    QVector<pricing::TStockNeed> need;
    for (int r = 0; r < MTE_List->RecordCount(); ++r)
      need.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Str(r, "GoodsName"), MTE_List->Int(r, "ICount")});
    if (const auto s = pricing::FindStockShort(need)) {
      msg::Error(U("【") + s->GoodsName + "(" + s->GoodsID + U(")】库存不足，停止销售！"), Title(), this);
      return;
    }
  }
  {
    // Stamps the current time without firing the date handler, so the document number stays as it
    // is.
    const QSignalBlocker b(DateTimePicker1);
    DateTimePicker1->setTime(QTime::currentTime());
  }
  // Posting happens inside the checkout dialog through SaleOutParent's Post. A result of 1 clears
  // the window for a new document with a fresh number.
  if (TTransReckonFrm::ShowFrm(this) == 1) {
    ResetDocument();
    SetTransCode();
  }
}

TSaleOutPostIn TSaleOutFrm::MakePostIn() const {
  // A snapshot of the header and every line. TransMoney is the list's sum here, and Post replaces
  // it with the checkout's amount.
  TSaleOutPostIn in;
  in.ClientID = txtClient->Hint();
  in.TransCode = txtNO->text();
  in.Tag = Tag;
  in.TransDate = DateTimePicker1->dateTime();
  in.TransMoney = BillAmount();
  in.Remark = txtRemark->text();
  for (int r = 0; r < MTE_List->RecordCount(); ++r) in.Lines.push_back(PosLineFromRow(*MTE_List, r));
  return in;
}

void TSaleOutFrm::AfterPosted(const TPosPostResult& r, Money tendered, Money offers, bool print) {
  // Shows the number the posting returned, which may differ from the one displayed before.
  txtNO->setText(r.TransCode);
  // The operator sees the document before paper is used; the preview prints.
  if (print) ShowReport(0, r.UnPay, r.Fill, offers, r.ReceiptChange, tendered);
}

void TSaleOutFrm::ResetDocument() {
  // Restores the client-derived state to its defaults (price level 1, rebate 1.0, not the default
  // client, no birthday) and clears the amounts printed with the last document.
  InitForm(this);
  txtClient->ClearAll();
  txtClient->setPlaceholderText(QString());
  MTE_List->EmptyTable();
  FbIsDefClt = false;
  FbIsBirthday = false;
  FiUseSalePrice = 1;
  FdCltDefRebate = 1.0;
  D1 = D2 = D3 = D4 = D5 = Money();
  MyInitForm();
  txtClient->setFocus();
}

// ---------------------------------------------------------------- printing

QVariant TSaleOutFrm::ReportVar(const QString& name) const {
  // Answers the report template's variables by name; an unknown name gives an empty QVariant. The
  // phone and address are read from ClientInfo at each request, using the client in the hint.
  const TSysSetCls& s = SysSet();
  if (name == U("单据名称")) return Tag == 1 ? U("销售出库单") : U("销售退货单");
  if (name == U("单号")) return txtNO->text();
  if (name == U("开单日期")) return DateTimePicker1->date().toString("yyyy-MM-dd");
  if (name == U("客户名称")) return txtClient->text();
  if (name == U("客户电话") || name == U("客户地址")) {
    PResultSet c = RunSql("select * from ClientInfo where ClientID=:Cid", {txtClient->Hint()});
    if (!c) return QString();
    return name == U("客户地址") ? c->Str("address") : c->Str("tel") + "  " + c->Str("mobile");
  }
  if (name == U("备注信息")) return txtRemark->text();
  if (name == U("支付金额")) return D1.ToVariant();
  if (name == U("找零")) return D2.ToVariant();
  if (name == U("优惠金额")) return D3.ToVariant();
  if (name == U("预付金额")) return D4.ToVariant();
  if (name == U("本单欠款")) return D5.ToVariant();
  // The cumulative debt adds this document's unpaid part to the stored arrears. For example, 200 +
  // 50 gives 250.
  if (name == U("累计欠款")) return (atceArrears->Value() + D5).ToVariant();
  if (name == U("单位名称")) return s.FComName;
  if (name == U("单位电话")) return s.FComTel;
  if (name == U("单位地址")) return s.FComAddr;
  if (name == U("操作员")) return app::CurOperID;
  return QVariant();
}

bool TSaleOutFrm::ShowReport(int Flag, Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied) {
  // An empty list prints nothing and counts as success. D1 to D5 are stored first because
  // ReportVar reads them while the report renders. Flag 1 prints on the normal printer index, and
  // any other value previews. After a failed print, the message also says the document was saved.
  if (MTE_List->IsEmpty()) return true;
  D1 = dPaied;
  D2 = dChange;
  D3 = dOffers;
  D4 = dFill;
  D5 = dUnPay;
  TReport rpt;
  rpt.ShowErrors = false;
  rpt.SetDataSet(MTE_List);
  rpt.SetVariables([this](const QString& n) { return ReportVar(n); });
  bool ok = rpt.LoadFromFile(report::ReportPath("SaleIO"));
  if (ok) {
    const bool print = Flag == 1;
    if (SaleOutSeams().output) ok = SaleOutSeams().output(rpt, print);
    else ok = print ? rpt.PrintOnIndex(SysSet().FNormalPrintIdx) : rpt.Preview(this);
  }
  if (!ok)
    msg::Error(U("单据打印失败：") + rpt.ErrorText() + (Flag == 1 ? U("\n单据已保存。") : QString()), Title(), this);
  return ok;
}

// A preview before saving shows the payment figures as zero.
void TSaleOutFrm::btnPreviewClick() { ShowReport(0, Money(), Money(), Money(), Money(), Money()); }

// ---------------------------------------------------------------- keys

bool TSaleOutFrm::FormKeyDown(QKeyEvent* e) {
  // Only unmodified or keypad keys are handled here. Delete acts only while the grid's view has
  // focus, and Enter only in the client box, where it starts a typed look-up. Every other key goes
  // to TBaseFrm.
  if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
    switch (e->key()) {
      case Qt::Key_F2:
        if (btnAddClient->isEnabled()) btnAddClientClick();
        return true;
      case Qt::Key_F3:
        btnPreviewClick();
        return true;
      case Qt::Key_F4:
        txtClientButtonClick();
        return true;
      case Qt::Key_F5:
        ToolButton2Click();
        return true;
      case Qt::Key_F6:
        SelectMode(0);
        return true;
      case Qt::Key_F7:
        SelectMode(1);
        return true;
      case Qt::Key_Delete:
        if (focusWidget() == static_cast<QWidget*>(DBG_List->View())) {
          DeleteCurrentLine();
          return true;
        }
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (focusWidget() == txtClient) {
          txtClientKeyPress();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return TBaseFrm::FormKeyDown(e);
}


namespace {
// The wholesale window: the client's stored value and walk-in flag, its
// lines' sum, the sale-out posting, the print after the commit.
TCheckoutParent SaleOutParent(QWidget* w) {
  // The window registers itself under its class name, so the widget passed in is a TSaleOutFrm.
  auto* f = static_cast<TSaleOutFrm*>(w);
  const bool ret = f->IsReturn();
  TCheckoutParent p;
  p.Kind = ret ? U("销售退货") : U("销售出库");
  p.PaidLabel = ret ? U("实退金额：") : U("实收金额：");
  p.Amount = f->BillAmount();
  p.Remark = f->txtRemark->text();
  p.Balance = f->StoredBalance();
  p.DefaultClient = f->FbIsDefClt;
  // Posts with the window's current header and lines plus the checkout's amount, offers, tender,
  // payments and change-to-prepaid choice. Only after a successful post does the window take the
  // number and print.
  p.Post = [f](const TCheckoutPostIn& c) {
    TSaleOutPostIn in = f->MakePostIn();
    in.TransMoney = c.Amount;
    in.OffersMoney = c.Offers;
    in.Tendered = c.Tendered;
    in.Pays = c.Pays;
    in.ChangeToPrepaid = c.ChangeToPrepaid;
    const TPosPostResult r = PostSaleOut(in);
    TCheckoutPostOut out;
    out.Ok = r.Ok;
    out.Error = r.Error;
    if (r.Ok) f->AfterPosted(r, c.Tendered, c.Offers, c.Print);
    return out;
  };
  return p;
}
}  // namespace

void RegisterSaleOutWindows() {
  // Mode -1 opens a return, and any other mode opens a sale-out. Until this runs, the client
  // button and F4 do nothing and F2 adds no client.
  RegisterWindow("TSaleOutFrm", [](QWidget* parent, int mode) { TSaleOutFrm::ShowFrm(mode == -1 ? -1 : 1, parent); });
  TSaleOutSeams& s = SaleOutSeams();
  s.pickClient = [](QWidget* parent, const QString& text) { return TSelClientFrm::Pick(parent, text); };
  s.addClient = [](QWidget* parent) { TEditClientInfoFrm::ShowFrm(0, QString(), nullptr, parent); };
}
