/*
 * Runs the purchase window: 采购进货 when FTag is 1, 采购退货 when it is -1. The header holds the number,
 * the date, the supplier and the supplier's figures. Two entry frames sit in a stack and add lines
 * to MTE_List through the TEntryHost callbacks. A supplier counts as confirmed only when a look-up
 * has set the edit's hint, and both the frames and saving check this. Saving hands the window to
 * the StockInSeams().checkout hook; a result of 1 clears the document. AfterPosted shows the
 * posted number and can preview the report, whose variables come from ReportVar and the D1–D5
 * amounts set by MakeReport.
 */
#include "stock_in_frm.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QFormLayout>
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
#include "goods_edit_frm.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "msg.h"
#include "oper.h"
#include "report.h"
#include "stock_in_goods_frame.h"
#include "supplier_frm.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
QString Title() { return QString::fromUtf8(msg::kTitle); }
}  // namespace

TStockInSeams& StockInSeams() {
  // There is one instance shared by every window, created on first use. Its checkout stays empty
  // until other code assigns it.
  static TStockInSeams s;
  return s;
}

TStockInFrm::TStockInFrm(int value, QWidget* parent) : TBaseFrm(parent) {
  // Any negative value opens a return window; zero and positive values open a purchase window.
  FTag = value < 0 ? -1 : 1;
  setObjectName("TStockInFrm");
  setWindowTitle(FTag == 1 ? U("采购进货") : U("采购退货"));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);

  // Tool bar.
  auto* bar = new QHBoxLayout;
  btnAddSupplier = ui::AddBarButton(bar, this, U("添加供货商[F2]"), 0);
  btnPreview = ui::AddBarButton(bar, this, U("预览单据[F3]"), 0);
  // 611 is the right code that ApplyRights checks. AddStyleClick checks it again for the F4 path,
  // which does not go through the button.
  btnAddStyle = ui::AddBarButton(bar, this, U("添加商品[F4]"), 611);
  btnSave = ui::AddBarButton(bar, this, U("保存单据[F5]"), 0);
  btnClose = ui::AddBarButton(bar, this, U("关闭窗口[ESC]"), 0);
  bar->addStretch();

  // Document header.
  txtNO = new QLineEdit(this);
  txtNO->setReadOnly(true);
  txtNO->setFocusPolicy(Qt::NoFocus);
  DateTimePicker1 = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  DateTimePicker1->setCalendarPopup(true);
  txtSupplier = new TButtonEdit(this);
  txtSupplier->setObjectName("txtSupplier");
  atceBalance = new TCurrencyEdit(this);
  atceConsumption = new TCurrencyEdit(this);
  atceArrears = new TCurrencyEdit(this);
  for (TCurrencyEdit* e : {atceBalance, atceConsumption, atceArrears}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
  }
  txtLastDate = new QLineEdit(this);
  txtLastDate->setReadOnly(true);
  txtLastDate->setFocusPolicy(Qt::NoFocus);
  txtRemark = new QLineEdit(this);
  auto* head = new QGridLayout;
  // Each caption/widget pair takes columns c*2 and c*2+1. Example: the remark at c = 1 with span 3
  // covers columns 3 to 5.
  auto cell = [&](int r, int c, const QString& caption, QWidget* w, int span = 1) {
    head->addWidget(new QLabel(caption, this), r, c * 2);
    head->addWidget(w, r, c * 2 + 1, 1, span);
  };
  cell(0, 0, U("单据编号："), txtNO);
  cell(0, 1, U("开单日期："), DateTimePicker1);
  cell(0, 2, U("供 货 商："), txtSupplier);
  cell(1, 0, U("账户余额："), atceBalance);
  cell(1, 1, U("累计进货："), atceConsumption);
  cell(1, 2, U("累计欠款："), atceArrears);
  cell(2, 0, U("最后进货日期："), txtLastDate);
  cell(2, 1, U("备注信息："), txtRemark, 3);
  // Only the widget columns 1, 3 and 5 stretch; the caption columns keep their width.
  for (int c = 1; c < 6; c += 2) head->setColumnStretch(c, 1);

  // Add mode and the two frames.
  auto* modeBox = new QGroupBox(U("添加商品选项"), this);
  rbCode = new QRadioButton(U("编码纵向输入模式 [F6]"), modeBox);
  rbMatrix = new QRadioButton(U("横向尺码输入模式 [F7]"), modeBox);
  rbCode->setChecked(true);
  rbCode->setFocusPolicy(Qt::NoFocus);
  rbMatrix->setFocusPolicy(Qt::NoFocus);
  auto* modeLay = new QVBoxLayout(modeBox);
  modeLay->addWidget(rbCode);
  modeLay->addWidget(rbMatrix);
  modeLay->addStretch();
  auto* group = new QButtonGroup(this);
  // The button ids match the page indices in Pages, so SelectAddMode can use one number for both.
  group->addButton(rbCode, 0);
  group->addButton(rbMatrix, 1);
  StockInGoodsFrame1 = new TStockInGoodsFrame(TEntryMode::Purchase, this);
  StockInGoodsVFrame1 = new TStockInGoodsVFrame(TEntryMode::Purchase, this);
  Pages = new QStackedWidget(this);
  Pages->addWidget(StockInGoodsFrame1);
  Pages->addWidget(StockInGoodsVFrame1);
  auto* addBox = new QGroupBox(U("添加商品"), this);
  auto* addLay = new QHBoxLayout(addBox);
  addLay->addWidget(modeBox);
  addLay->addWidget(Pages, 1);

  // Lines.
  MTE_List = new TMemTable(this);
  MTE_List->AddField("GoodsID", TFieldType::String, 30);
  MTE_List->AddField("GoodsName", TFieldType::String, 50);
  MTE_List->AddField("StyleID", TFieldType::String, 20);
  MTE_List->AddField("ColorName", TFieldType::String, 20);
  MTE_List->AddField("SizeName", TFieldType::String, 10);
  MTE_List->AddField("Unit", TFieldType::String, 10);
  MTE_List->AddField("TagPrice", TFieldType::Currency);
  MTE_List->AddField("InPrice", TFieldType::Currency);
  MTE_List->AddField("ICount", TFieldType::Integer);
  MTE_List->AddField("TotalMoney", TFieldType::Currency);
  MTE_List->AddField("remark", TFieldType::String, 100);
  DBG_List = new TDataGrid(this);
  const QString money = "0.00";
  DBG_List->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计"));
  DBG_List->AddColumn("GoodsName", U("商品名称"), 140);
  DBG_List->AddColumn("StyleID", U("款号"), 80);
  DBG_List->AddColumn("ColorName", U("颜色"), 60);
  DBG_List->AddColumn("SizeName", U("尺码"), 50);
  DBG_List->AddColumn("Unit", U("单位"), 40);
  DBG_List->AddColumn("TagPrice", U("吊牌价"), 70).Format(money);
  DBG_List->AddColumn("InPrice", U("进货价"), 70).Format(money);
  DBG_List->AddColumn("ICount", U("数量"), 60).FooterSum("0");
  DBG_List->AddColumn("TotalMoney", U("合计金额"), 90).Format(money).FooterSum(money);
  DBG_List->SetShowRecNo(true);
  // With sorting off, the grid's current row is also the MTE_List row that the double-click edit
  // and the delete use.
  DBG_List->SetSortable(false);
  DBG_List->SetDataSet(MTE_List);
  // The filter lets the Delete key in the grid remove the selected line (see eventFilter).
  DBG_List->View()->installEventFilter(this);

  BitBtn1 = new QPushButton(U("删除选择商品"), this);
  BitBtn1->setAutoDefault(false);
  BitBtn1->setFocusPolicy(Qt::NoFocus);
  auto* listBar = new QHBoxLayout;
  listBar->addStretch();
  listBar->addWidget(BitBtn1);

  auto* root = new QVBoxLayout(this);
  root->addLayout(bar);
  root->addLayout(head);
  root->addWidget(addBox);
  root->addWidget(DBG_List, 1);
  root->addLayout(listBar);
  addBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  DBG_List->setMinimumHeight(160);
  resize(1020, 760);

  // The frames ask this window for the sign, the supplier and the pricing.
  TEntryHost host;
  // The frames read the sign on each use, so lines entered in a return window get the sign -1.
  host.Sign = [this] { return FTag; };
  host.Terms = [] { return pricing::PurchaseTerms(); };
  host.CheckParty = [this] {
    // Entering lines needs a supplier confirmed by a look-up. Adding a style only needs text in
    // the supplier box.
    if (!SupplierID().isEmpty()) return true;
    msg::Error(U("请选择供货商信息！"), Title(), this);
    txtSupplier->setFocus();
    return false;
  };
  host.CheckPartyForAdd = [this] {
    if (!txtSupplier->text().trimmed().isEmpty()) return true;
    msg::Error(U("请选择供货商！"), Title(), this);
    txtSupplier->setFocus();
    return false;
  };
  host.AddLines = [this](const QVector<TEntryLine>& lines) { return AddLines(lines); };
  for (TEntryFrame* f : std::initializer_list<TEntryFrame*>{StockInGoodsFrame1, StockInGoodsVFrame1}) {
    f->FParFrm = this;
    f->SetHost(host);
    // The frames start cleared.
    f->Clear(false);
  }

  OnMyKeyPress(txtRemark);
  txtSupplier->installEventFilter(this);
  connect(txtSupplier, &QLineEdit::textEdited, this, [this] {
    // Only a look-up confirms a supplier.
    txtSupplier->SetHint(QString());
    atceBalance->SetValue(Money());
    atceConsumption->SetValue(Money());
    atceArrears->SetValue(Money());
    txtLastDate->clear();
  });
  connect(txtSupplier, &TButtonEdit::ButtonClick, this, [this] { txtSupplierButtonClick(); });
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { SelectAddMode(id); });
  connect(DateTimePicker1, &QDateTimeEdit::dateChanged, this, [this] {
    // The picked date keeps the current time of day. The blocker stops setDateTime from calling
    // this handler again.
    QDateTime t = DateTimePicker1->dateTime();
    t.setTime(QTime::currentTime());
    const QSignalBlocker block(DateTimePicker1);
    DateTimePicker1->setDateTime(t);
    // The number depends on the date, so a new date gives a new number.
    SetTransCode();
  });
  connect(btnAddSupplier, &QPushButton::clicked, this, [this] { AddSupplierClick(); });
  connect(btnPreview, &QPushButton::clicked, this, [this] { PreviewClick(); });
  connect(btnAddStyle, &QPushButton::clicked, this, [this] { AddStyleClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(DBG_List, &TDataGrid::CellDblClick, this, [this] { DBG_ListDblClick(); });

  ApplyRights(this);
  SetTransCode();
}

int TStockInFrm::ShowFrm(int value, QWidget* parent) {
  TStockInFrm f(value, parent);
  return ui::ExecModal(&f);
}

void TStockInFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  if (shown_) return;
  shown_ = true;
  txtSupplier->setFocus();
}

void TStockInFrm::SetTransCode() {
  // This only proposes a number; AfterPosted shows the number that was actually posted.
  txtNO->setText(GetTransCode(StockInPrefix(FTag), DateTimePicker1->date()));
}

// ---------------------------------------------------------------- supplier

QString TStockInFrm::SupplierID() const { return txtSupplier->text().trimmed().isEmpty() ? QString() : txtSupplier->Hint(); }

bool TStockInFrm::SupplierLookup(const QString& text) {
  const QString t = text.trimmed();
  // One search field matches the supplier's id, name or jianma. Only the current row of the result
  // is used, and a null result set is taken as no match.
  PResultSet rs = RunSql("select * from supplierinfo where supplierid=:sid or supplier=:sp or jianma=:jm", {t, t, t});
  if (!rs) {
    msg::Error(U("没有此供货商！"), Title(), this);
    return false;
  }
  const QString id = rs->Str("Supplierid");
  txtSupplier->setText(rs->Str("Supplier"));
  // Setting the hint is what confirms the supplier for SupplierID().
  txtSupplier->SetHint(id);
  atceBalance->SetValue(rs->Cur("Balance"));
  atceConsumption->SetValue(GetSupplierTotal(id));
  atceArrears->SetValue(GetSupplierDebt(id));
  txtLastDate->setText(GetLastPurchaseDate(id));
  // After a good look-up, focus moves to the entry box of the frame that is showing.
  Pages->currentWidget() == StockInGoodsFrame1 ? StockInGoodsFrame1->EntryBox()->setFocus()
                                               : StockInGoodsVFrame1->EntryBox()->setFocus();
  return true;
}

void TStockInFrm::txtSupplierKeyPress() {
  if (txtSupplier->text().trimmed().isEmpty()) return;
  SupplierLookup(txtSupplier->text());
}

void TStockInFrm::txtSupplierButtonClick() {
  TSelSupplierFrm f(this, txtSupplier->text().trimmed());
  if (ui::ExecModal(&f) != QDialog::Accepted) return;
  const QString id = f.SelectedID();
  if (id.isEmpty()) return;
  // The id is placed in the box so the look-up matches it on supplierid.
  txtSupplier->setText(id);
  SupplierLookup(id);
}

void TStockInFrm::AddSupplierClick() {
  TSupplierEditFrm f(this, 0);
  ui::ExecModal(&f);
}

void TStockInFrm::ClearSupplier() {
  txtSupplier->ClearAll();
  atceBalance->SetValue(Money());
  atceConsumption->SetValue(Money());
  atceArrears->SetValue(Money());
  txtLastDate->clear();
}

// ---------------------------------------------------------------- lines

void TStockInFrm::SelectAddMode(int item) {
  (item == 1 ? rbMatrix : rbCode)->setChecked(true);
  // Any value other than 1 selects code mode. The radio is checked here too, so F6 and F7 keep it
  // in step with the page.
  Pages->setCurrentIndex(item == 1 ? 1 : 0);
  if (item == 1)
    StockInGoodsVFrame1->EntryBox()->setFocus();
  else
    StockInGoodsFrame1->EntryBox()->setFocus();
}

bool TStockInFrm::AddLines(const QVector<TEntryLine>& lines) {
  int row = -1;
  // The frames have already checked the lines, so this always accepts them. The last appended row
  // becomes current; an empty vector leaves the selection where it was.
  for (const TEntryLine& l : lines)
    row = MTE_List->Append({{"GoodsID", l.GoodsID},
                            {"GoodsName", l.GoodsName},
                            {"StyleID", l.StyleID},
                            {"ColorName", l.ColorName},
                            {"SizeName", l.SizeName},
                            {"Unit", l.Unit},
                            {"TagPrice", l.TagPrice.ToVariant()},
                            {"InPrice", l.Price.ToVariant()},
                            {"ICount", l.ICount},
                            {"TotalMoney", l.TotalMoney.ToVariant()},
                            {"remark", QString("")}});
  if (row >= 0) DBG_List->SetCurrentRow(row);
  return true;
}

Money TStockInFrm::DocAmount() const { return MTE_List->Sum("TotalMoney"); }

void TStockInFrm::DBG_ListDblClick() {
  const int row = DBG_List->CurrentRow();
  if (MTE_List->IsEmpty() || row < 0) return;
  TModGoodsInfoFrm f(this);
  f.cneCount->SetValue(static_cast<double>(MTE_List->Int(row, "ICount")));
  // A purchase line has no discount. The rebate is fixed at 1 and the discounted price equals the
  // price, so both of those boxes are taken out of tab focus.
  f.cneRebate->SetValue(1);
  f.atcePrice->SetValue(MTE_List->Cur(row, "InPrice"));
  f.atceRPrice->SetValue(MTE_List->Cur(row, "InPrice"));
  f.txtRemark->setText(MTE_List->Str(row, "remark"));
  f.cneRebate->setFocusPolicy(Qt::NoFocus);
  f.atceRPrice->setFocusPolicy(Qt::NoFocus);
  if (ui::ExecModal(&f) != QDialog::Accepted) return;
  const int count = f.Count();
  if (count == 0) {
    // The cost step divides by the quantity: the line stays as it was.
    msg::Error(U("商品数量不能为0！"), Title(), this);
    return;
  }
  // Factor 1: the discounted price is the price.
  const pricing::TLinePrice p = pricing::PriceWith(f.atcePrice->Value(), 1, count, SysSet().FMoneyDecimal);
  // The row is written only after a nonzero quantity has been priced, so a cancelled or refused
  // edit leaves it unchanged.
  MTE_List->SetValue(row, "ICount", count);
  MTE_List->SetValue(row, "InPrice", p.Price.ToVariant());
  MTE_List->SetValue(row, "remark", f.txtRemark->text().trimmed());
  MTE_List->SetValue(row, "TotalMoney", p.Total.ToVariant());
}

void TStockInFrm::BitBtn1Click() {
  const int row = DBG_List->CurrentRow();
  if (MTE_List->IsEmpty() || row < 0) return;
  if (!msg::Ask(U("确定删除选择商品吗？"), true, Title(), this)) return;
  MTE_List->Delete(row);
  // After the delete, the same index stays selected, or the new last row. Example: deleting row 2
  // of 3 selects min(2, 1) = 1.
  if (!MTE_List->IsEmpty()) DBG_List->SetCurrentRow(std::min(row, MTE_List->RecordCount() - 1));
}

void TStockInFrm::AddStyleClick() {
  // F4 reaches this without going through the button, so the right is checked here as well.
  if (!HasRight(611)) return;
  TGoodsEditFrm f(this, 0);
  ui::ExecModal(&f);
}

// ---------------------------------------------------------------- saving

TStockInPostIn TStockInFrm::MakePostIn() const {
  TStockInPostIn in;
  in.Tag = FTag;
  in.SupplierID = SupplierID();
  in.TransDate = DateTimePicker1->dateTime();
  in.Remark = txtRemark->text();
  in.TransMoney = DocAmount();
  for (int r = 0; r < MTE_List->RecordCount(); ++r) {
    TStockInLine l;
    l.GoodsID = MTE_List->Str(r, "GoodsID");
    l.GoodsName = MTE_List->Str(r, "GoodsName");
    l.InPrice = MTE_List->Cur(r, "InPrice");
    // The quantity is narrowed to int for the posting input.
    l.ICount = static_cast<int>(MTE_List->Int(r, "ICount"));
    l.TotalMoney = MTE_List->Cur(r, "TotalMoney");
    l.Remark = MTE_List->Str(r, "remark");
    in.Lines.push_back(l);
  }
  return in;
}

void TStockInFrm::SaveClick() {
  // The checks run in order: a supplier typed in, that supplier confirmed, at least one line, then
  // a number.
  if (txtSupplier->text().trimmed().isEmpty()) {
    msg::Error(U("终止保存单据，请选择供货商！"), Title(), this);
    txtSupplier->setFocus();
    return;
  }
  if (SupplierID().isEmpty()) {
    // Typed but never confirmed by a look-up.
    msg::Error(U("终止保存单据，请按回车键确认供货商！"), Title(), this);
    txtSupplier->setFocus();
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
  QDateTime t = DateTimePicker1->dateTime();
  // The date stays as picked and the time becomes the moment of saving. The blocker keeps the date
  // handler from renumbering.
  t.setTime(QTime::currentTime());
  {
    const QSignalBlocker block(DateTimePicker1);
    DateTimePicker1->setDateTime(t);
  }
  // With no checkout hook assigned, saving only reports that the function is not available.
  if (!StockInSeams().checkout) {
    msg::Info(U("此功能尚未开放"), Title(), this);
    return;
  }
  // Only a result of 1 clears the window; any other result keeps the document for another try.
  if (StockInSeams().checkout(this) == 1) ClearDocument();
}

void TStockInFrm::AfterPosted(const TStockInPostResult& r, Money tendered, Money offers, bool print) {
  // The posted number can differ from the one shown, so it replaces the displayed number.
  txtNO->setText(r.TransCode);
  // The operator sees the document before paper is used; the preview prints.
  if (print) ShowReport(0, r.UnPay, r.Fill, offers, r.ReceiptChange, tendered);
}

void TStockInFrm::ClearDocument() {
  ClearSupplier();
  txtRemark->clear();
  StockInGoodsFrame1->Clear(false);
  StockInGoodsVFrame1->Clear(false);
  MTE_List->EmptyTable();
  SetTransCode();
  // This focuses the entry box of the current page again. Focus then ends on the supplier box,
  // ready for the next document.
  SelectAddMode(Pages->currentIndex());
  txtSupplier->setFocus();
}

// ---------------------------------------------------------------- printing

QVariant TStockInFrm::ReportVar(const QString& name) const {
  const TSysSetCls& s = SysSet();
  if (name == U("单据名称")) return FTag == 1 ? U("采购进货单") : U("采购退货单");
  if (name == U("单号")) return txtNO->text();
  if (name == U("开单日期")) return DateTimePicker1->date().toString("yyyy-MM-dd");
  if (name == U("购货单位")) return s.FComName;
  if (name == U("购货单位电话")) return s.FComTel;
  if (name == U("购货单位地址")) return s.FComAddr;
  if (name == U("备注信息")) return txtRemark->text();
  // D1 to D5 hold the amounts that MakeReport stored for this printing.
  if (name == U("支付金额")) return D1.ToVariant();
  if (name == U("找零")) return D2.ToVariant();
  if (name == U("优惠金额")) return D3.ToVariant();
  if (name == U("预付金额")) return D4.ToVariant();
  if (name == U("本单欠款")) return D5.ToVariant();
  // The report always prints 0 for the accumulated debt.
  if (name == U("累计欠款")) return 0;
  if (name == U("单位名称")) return txtSupplier->text();
  if (name == U("单位电话") || name == U("单位地址")) {
    PResultSet rs = RunSql("select tel,mobile,address from Supplierinfo where Supplierid=:sid", {SupplierID()});
    if (!rs) return QString();
    return name == U("单位电话") ? rs->Str("tel") + "  " + rs->Str("mobile") : rs->Str("address");
  }
  if (name == U("操作员")) return app::CurOperID;
  // A name not handled above gives an invalid QVariant.
  return QVariant();
}

std::unique_ptr<TReport> TStockInFrm::MakeReport(Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied) {
  // The amounts are stored before the report is built, because ReportVar reads them while the
  // report runs.
  D1 = dPaied;
  D2 = dChange;
  D3 = dOffers;
  D4 = dFill;
  D5 = dUnPay;
  auto rpt = std::make_unique<TReport>();
  rpt->ShowErrors = false;
  rpt->SetDataSet(MTE_List);
  rpt->SetVariables([this](const QString& n) { return ReportVar(n); });
  rpt->LoadFromFile(report::ReportPath("StockIO"));
  return rpt;
}

bool TStockInFrm::ShowReport(int Flag, Money dUnPay, Money dFill, Money dOffers, Money dChange, Money dPaied) {
  // An empty document has nothing to print and still counts as success.
  if (MTE_List->IsEmpty()) return true;
  std::unique_ptr<TReport> rpt = MakeReport(dUnPay, dFill, dOffers, dChange, dPaied);
  bool ok = rpt->IsLoaded();
  // Flag 1 prints on the printer index set in the system settings; any other flag opens a preview.
  if (ok) ok = Flag == 1 ? rpt->PrintOnIndex(SysSet().FNormalPrintIdx) : rpt->Preview(this);
  if (!ok)
    msg::Error(U("单据打印失败：") + rpt->ErrorText() + (Flag == 1 ? U("\n单据已保存。") : QString()), Title(), this);
  return ok;
}

// The preview button passes zero for every amount.
void TStockInFrm::PreviewClick() { ShowReport(0, Money(), Money(), Money(), Money(), Money()); }

// ---------------------------------------------------------------- keys and closing

bool TStockInFrm::FormKeyDown(QKeyEvent* e) {
  // The keypad modifier is removed, so an F-key still counts as unmodified when that flag is set.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_F2: btnAddSupplier->click(); return true;
      case Qt::Key_F3: btnPreview->click(); return true;
      case Qt::Key_F4:
        // F4 in a box with a button opens its picker; elsewhere it adds a style.
        if (focusWidget() == txtSupplier || focusWidget() == StockInGoodsFrame1->txtGoodsID ||
            focusWidget() == StockInGoodsVFrame1->txtStyleID)
          return false;
        AddStyleClick();
        return true;
      case Qt::Key_F5: btnSave->click(); return true;
      case Qt::Key_F6: SelectAddMode(0); return true;
      case Qt::Key_F7: SelectAddMode(1); return true;
      default: break;
    }
  }
  return TBaseFrm::FormKeyDown(e);
}

bool TStockInFrm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool plain = k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier;
    // Enter in the supplier box runs the look-up and is consumed, so it goes no further.
    if (o == txtSupplier && plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      txtSupplierKeyPress();
      return true;
    }
    if (o == DBG_List->View() && plain && k->key() == Qt::Key_Delete) {
      BitBtn1Click();
      return true;
    }
  }
  return TBaseFrm::eventFilter(o, e);
}

void TStockInFrm::reject() {
  // The flag stops a nested call from asking again while the base class closes the window.
  if (closing_) return;
  // The window asks before closing only when it still holds lines.
  if (!MTE_List->IsEmpty() && !msg::Ask(U("单据未保存，确定关闭窗口吗？"), false, Title(), this)) return;
  closing_ = true;
  TBaseFrm::reject();
  closing_ = false;
}

void RegisterStockInWindows() {
  // The same sign rule as the constructor applies: a negative mode opens a return window, any
  // other mode a purchase window.
  RegisterWindow("TStockInFrm", [](QWidget* p, int mode) { TStockInFrm::ShowFrm(mode < 0 ? -1 : 1, p); });
}
