/*
 * Builds the modal windows for settling open documents, where mode 1 shows the supplier (payable)
 * texts and any other mode the client (receivable) texts, as chosen by ByMode. TPGMoneyMngFrm
 * lists open documents from settle::OpenDocs and is the hub: its tools open TCJMoneyFrm for the
 * current row, TLookCJRecFrm for that row's settlements, the two log windows, and THZReckonFrm for
 * one party's consolidated settlement. TCJMoneyFrm and THZReckonFrm work the same way: they keep a
 * change box equal to the amount given minus what is owed, and they allow "change to prepaid" only
 * when the system setting allows it, the change is positive and the party is not the default one.
 * On confirm they hand the amounts to settle::SettleOne or settle::SettleAll and stay open on
 * failure. Database errors arrive as EDbError and are shown in a message box instead of
 * propagating.
 */
#include "pg_money_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "data_grid.h"
#include "edits.h"
#include "inout_frm.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "period_picker.h"
#include "settle_post.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
// Converts a UTF-8 literal, since every caption in this file is written as a UTF-8 byte string.
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kTitle = QString::fromUtf8(msg::kTitle);
// Mode 1 picks the second (supplier) text and every other mode the first (client) text, e.g.
// ByMode(0, "客户编号", "供货商编号") gives "客户编号".
QString ByMode(int mode, const char* clients, const char* suppliers) { return U(mode == 1 ? suppliers : clients); }

// Money boxes accept -1e11 to 1e11; read-only boxes also lose focus so Tab and Enter movement skip
// them.
TCurrencyEdit* MoneyBox(bool readOnly) {
  auto* e = new TCurrencyEdit;
  e->SetRange(-1e11, 1e11);
  e->setReadOnly(readOnly);
  if (readOnly) e->setFocusPolicy(Qt::NoFocus);
  return e;
}

QLineEdit* ReadOnlyEdit() {
  auto* e = new QLineEdit;
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}
}  // namespace

// ================================================================ management

TPGMoneyMngFrm::TPGMoneyMngFrm(int mode, QWidget* parent) : TBaseFrm(parent) {
  // Normalizes the mode: only 1 stays 1, and any other value, e.g. 2 or -1, becomes 0.
  FTag = mode == 1 ? 1 : 0;
  setWindowTitle(ByMode(FTag, "销售收款管理", "采购付款管理"));
  auto* bar = new QHBoxLayout;
  // Captures `bar` by reference, so each tool is appended to the toolbar row in call order with
  // width 64; the second argument is passed through unchanged.
  auto tool = [&](const QString& caption, int right) { return ui::AddBarTool(bar, caption, right, 64); };
  ToolButton5 = tool(ByMode(FTag, "应收款冲减", "应付款冲减"), 0);
  btnLook = tool(U("查看冲减记录"), 0);
  btnAllLog = tool(U("查询所有冲减记录"), FTag == 1 ? 205 : 105);
  btnIOLog = tool(U("收款记录"), FTag == 1 ? 205 : 105);
  ToolButton8 = tool(ByMode(FTag, "汇总收款", "汇总付款"), 0);
  btnExport = tool(U("导出数据"), 411);
  btnPrint = tool(U("打印数据"), 412);
  btnClose = tool(U("返回系统"), 0);
  bar->addStretch();

  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel(U("万能模糊查询（名称、编号、简码、业务单号）：")));
  txtSearch = new QLineEdit;
  search->addWidget(txtSearch, 1);
  cbExact = new QCheckBox(U("精确查询"));
  search->addWidget(cbExact);
  btnQuery = new QPushButton(U("查询"));
  btnQuery->setAutoDefault(false);
  search->addWidget(btnQuery);

  DBGridEh1 = new TDataGrid;
  // Only the ID column carries the label, the name column counts rows, and only the balance
  // (qmoney) is summed in the footer; the document amount column has no total.
  DBGridEh1->AddColumn("csid", ByMode(FTag, "客户编号", "供货商编号"), 90).FooterText(U("合计："));
  DBGridEh1->AddColumn("ClientName", ByMode(FTag, "客户名称", "供货商名称"), 130).FooterCount(U("0条记录"));
  DBGridEh1->AddColumn("transdate", U("日期"), 90);
  DBGridEh1->AddColumn("transcode", U("业务单号"), 140);
  DBGridEh1->AddColumn("transtype", U("单据类型"), 80);
  DBGridEh1->AddColumn("transmoney", ByMode(FTag, "应收金额", "应付金额"), 90).Format(U("￥0.00"));
  DBGridEh1->AddColumn("qmoney", U("欠款余额"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("remark", U("备注"), 160);
  DBGridEh1->UpdateColumns();

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(search);
  main->addWidget(DBGridEh1, 1);
  resize(900, 520);

  connect(btnQuery, &QPushButton::clicked, this, &TPGMoneyMngFrm::btnQueryClick);
  // Enter in the search box runs the same query as the button.
  connect(txtSearch, &QLineEdit::returnPressed, this, &TPGMoneyMngFrm::btnQueryClick);
  connect(ToolButton5, &QToolButton::clicked, this, &TPGMoneyMngFrm::ToolButton5Click);
  // Double-clicking any cell settles the current row; the cell coordinates are not used.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) { ToolButton5Click(); });
  connect(btnLook, &QToolButton::clicked, this, &TPGMoneyMngFrm::btnLookClick);
  connect(btnAllLog, &QToolButton::clicked, this, &TPGMoneyMngFrm::btnAllLogClick);
  connect(btnIOLog, &QToolButton::clicked, this, &TPGMoneyMngFrm::btnIOLogClick);
  connect(ToolButton8, &QToolButton::clicked, this, &TPGMoneyMngFrm::ToolButton8Click);
  connect(btnExport, &QToolButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnPrint, &QToolButton::clicked, this, [this] { gridprint::Preview(*DBGridEh1, PrintOptions(), this); });
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  // The first fill uses an empty search with inexact matching.
  LoadData(FTag, QString(), false);
  txtSearch->setFocus();
}

int TPGMoneyMngFrm::showForm(int value, QWidget* parent) { return Exec<TPGMoneyMngFrm>(value, parent); }

void TPGMoneyMngFrm::LoadData(int flag, const QString& qStr, bool qtag) {
  try {
    // When OpenDocs throws, SetData is never reached, so the grid keeps whatever it showed before.
    DBGridEh1->SetData(settle::OpenDocs(flag, qStr, qtag));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

TGridPrintOptions TPGMoneyMngFrm::PrintOptions() const {
  TGridPrintOptions o;
  o.title = ByMode(FTag, "销售收款报表", "采购付款报表");
  o.marginMm = 1;
  return o;
}

// Takes the search text and the exact flag from the widgets as they are now, so a reload repeats
// the last query only if the operator has not edited them since.
void TPGMoneyMngFrm::Reload() { LoadData(FTag, txtSearch->text(), cbExact->isChecked()); }

void TPGMoneyMngFrm::btnQueryClick() { Reload(); }

void TPGMoneyMngFrm::ToolButton5Click() {
  // A negative row means no row is selected; the click then does nothing.
  if (DBGridEh1->CurrentRow() < 0) return;
  // The return value is ignored because TCJMoneyFrm refills this list itself through FParentFrm
  // after a successful confirm.
  Exec<TCJMoneyFrm>(FTag, DBGridEh1->FieldStr("transcode"), DBGridEh1->FieldStr("csid"),
                    DBGridEh1->FieldStr("ClientName"), this);
}

void TPGMoneyMngFrm::btnLookClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  Exec<TLookCJRecFrm>(DBGridEh1->FieldStr("transcode"), this);
}

void TPGMoneyMngFrm::btnAllLogClick() { ThkfkLogFrm::ShowFrm(FTag, this); }

void TPGMoneyMngFrm::btnIOLogClick() { TIOMoneyLogFrm::ShowFrm(FTag, this); }

void TPGMoneyMngFrm::ToolButton8Click() {
  // Refreshes with the current search only when the consolidated window was accepted; cancelling
  // leaves the list untouched.
  if (THZReckonFrm::ShowForm(FTag, this) == QDialog::Accepted) Reload();
}

// ================================================================ one document

TCJMoneyFrm::TCJMoneyFrm(int mode, const QString& docNo, const QString& clid, const QString& name,
                         TPGMoneyMngFrm* parent)
    : TBaseFrm(parent), FDNO(docNo), FClid(clid) {
  FTag = mode == 1 ? 1 : 0;
  // Kept so BitBtn1Click can refill the list it was opened from.
  FParentFrm = parent;
  setWindowTitle(ByMode(FTag, "应收款冲减", "应付款冲减"));
  edDocNo = ReadOnlyEdit();
  edDocDate = ReadOnlyEdit();
  LabeledEdit3 = new TLabeledEdit(ByMode(FTag, "客    户：", "供 货 商："));
  LabeledEdit3->setReadOnly(true);
  LabeledEdit3->setFocusPolicy(Qt::NoFocus);
  LabeledEdit3->setText(name);
  // Amount and open balance are display-only; payment (5) and discount (2) are the inputs, and
  // change (3) is computed from them.
  ATCurrencyEdit1 = MoneyBox(true);
  ATCurrencyEdit4 = MoneyBox(true);
  DateTimePicker1 = new QDateTimeEdit;
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
  DateTimePicker1->setCalendarPopup(true);
  ATCurrencyEdit5 = MoneyBox(false);
  ATCurrencyEdit2 = MoneyBox(false);
  ATCurrencyEdit3 = MoneyBox(true);
  CheckBox2 = new QCheckBox(U("找零转存预付"));
  edRemark = new QLineEdit;
  edRemark->setMaxLength(200);
  lblOpen = new QLabel(ByMode(FTag, "未收金额：", "未付金额："));
  lblDate = new QLabel(ByMode(FTag, "收款日期：", "付款日期："));
  lblPay = new QLabel(ByMode(FTag, "本次收款：", "本次付款："));
  lblDiscount = new QLabel(U("优惠金额："));

  auto* grid = new QGridLayout;
  int row = 0;
  auto pair = [&](int col, QWidget* label, QWidget* w) {
    grid->addWidget(label, row, col * 2);
    grid->addWidget(w, row, col * 2 + 1);
  };
  pair(0, new QLabel(U("业务单号：")), edDocNo);
  pair(1, new QLabel(U("欠款日期：")), edDocDate);
  ++row;
  pair(0, LabeledEdit3->EditLabel(), LabeledEdit3);
  pair(1, new QLabel(U("帐单金额：")), ATCurrencyEdit1);
  ++row;
  pair(0, lblOpen, ATCurrencyEdit4);
  pair(1, lblDate, DateTimePicker1);
  ++row;
  pair(0, lblPay, ATCurrencyEdit5);
  pair(1, lblDiscount, ATCurrencyEdit2);
  ++row;
  pair(0, new QLabel(U("找    零：")), ATCurrencyEdit3);
  // The checkbox spans the two right-hand columns next to the change box.
  grid->addWidget(CheckBox2, row, 2, 1, 2);
  ++row;
  grid->addWidget(new QLabel(U("备注信息：")), row, 0);
  grid->addWidget(edRemark, row, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  BitBtn1 = new QPushButton(U("确定"));
  BitBtn2 = new QPushButton(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(560, 260);
  // Only the four editable inputs are passed to OnMyKeyPress; read-only boxes are left out.
  for (QWidget* w : std::initializer_list<QWidget*>{DateTimePicker1, ATCurrencyEdit5, ATCurrencyEdit2, edRemark})
    OnMyKeyPress(w);
  // Editing either the payment or the discount recomputes the change and the checkbox state.
  connect(ATCurrencyEdit5, &TCurrencyEdit::ValueChanged, this, &TCJMoneyFrm::RecalcChange);
  connect(ATCurrencyEdit2, &TCurrencyEdit::ValueChanged, this, &TCJMoneyFrm::RecalcChange);
  connect(BitBtn1, &QPushButton::clicked, this, &TCJMoneyFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // Runs from the constructor, so the document is loaded before the dialog is shown.
  FormShow();
}

void TCJMoneyFrm::FormShow() {
  // Discounts are given to clients only.
  ATCurrencyEdit2->setEnabled(FTag == 0);
  lblDiscount->setEnabled(FTag == 0);
  // The date defaults to today; only its date part is used on confirm.
  DateTimePicker1->setDateTime(QDateTime::currentDateTime());
  settle::TDocInfo doc;
  try {
    // When LoadDoc finds no document, the boxes stay empty and the open amount stays zero, so the
    // change equals payment plus discount.
    if (settle::LoadDoc(FDNO, &doc)) {
      edDocNo->setText(doc.TransCode);
      edDocDate->setText(doc.TransDate);
      ATCurrencyEdit1->SetValue(doc.TransMoney);
      ATCurrencyEdit4->SetValue(doc.Open);
      // The document's party is used only when the caller passed an empty party ID.
      if (FClid.isEmpty()) FClid = doc.CSID;
    }
    // Asked even when the document was not found; if it throws, isDefault_ keeps false.
    isDefault_ = settle::IsDefaultParty(FTag, FClid);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
  // Recomputed after loading so the change and checkbox reflect the loaded open amount rather than
  // zero.
  RecalcChange();
  ATCurrencyEdit5->setFocus();
  ATCurrencyEdit5->selectAll();
}

void TCJMoneyFrm::RecalcChange() {
  // Change is payment plus discount minus open amount: open 100, pay 80 and discount 30 give 10;
  // pay 50 with no discount gives -50, shown as a negative change.
  const Money change = ATCurrencyEdit5->Value() + ATCurrencyEdit2->Value() - ATCurrencyEdit4->Value();
  ATCurrencyEdit3->SetValue(change);
  // When the checkbox is disabled it is also unchecked, so a tick from an earlier, larger payment
  // cannot survive a change that drops to zero or below.
  const bool can = SysSet().FbChangeToPrepaid && change > Money() && !isDefault_;
  CheckBox2->setEnabled(can);
  if (!can) CheckBox2->setChecked(false);
}

void TCJMoneyFrm::BitBtn1Click() {
  // Only the both-zero case is stopped here; negative amounts pass on to SettleOne.
  if (ATCurrencyEdit5->Value().IsZero() && ATCurrencyEdit2->Value().IsZero()) {
    msg::Info(U("请填写冲减金额！"), kTitle, this);
    ATCurrencyEdit5->setFocus();
    return;
  }
  settle::TSettleIn in;
  in.Mode = FTag;
  in.TransCode = FDNO;
  in.Pay = ATCurrencyEdit5->Value();
  // For suppliers the discount is forced to zero even if the box holds a value, matching the
  // disabled box.
  in.Discount = FTag == 0 ? ATCurrencyEdit2->Value() : Money();
  // Requires the box to be enabled as well as checked, so the flag follows the last RecalcChange.
  in.ChangeToPrepaid = CheckBox2->isEnabled() && CheckBox2->isChecked();
  in.Remark = edRemark->text();
  // The picker supplies the day and the clock supplies the time, so picking an earlier day records
  // that day at the current time.
  in.When = QDateTime(DateTimePicker1->date(), QTime::currentTime());
  const settle::TSettleResult r = settle::SettleOne(in);
  if (!r.Ok) {
    // Nothing was written: the window stays for another try.
    msg::Error(r.Error, kTitle, this);
    // Focus goes to the discount box only when the result names it; every other failure returns to
    // the payment box.
    if (r.Focus == settle::TSettleResult::DiscountBox) ATCurrencyEdit2->setFocus();
    else ATCurrencyEdit5->setFocus();
    return;
  }
  // Keeps the code of the collection document just written for the caller to read after the dialog
  // closes.
  sTransNo = r.Code;
  // The list is refilled with an empty, inexact search, not with the text in its search box; a
  // parent of any other class is skipped.
  if (auto* mng = qobject_cast<TPGMoneyMngFrm*>(FParentFrm)) mng->LoadData(FTag, QString(), false);
  accept();
}

// ================================================================ consolidated

THZReckonFrm::THZReckonFrm(int mode, QWidget* parent) : TBaseFrm(parent) {
  FTag = mode == 1 ? 1 : 0;
  setWindowTitle(ByMode(FTag, "汇总收款", "汇总付款"));
  txtFind = new QLineEdit;
  btnFind = new QPushButton(U("查找"));
  btnFind->setAutoDefault(false);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(U("查找内容：")));
  find->addWidget(txtFind, 1);
  find->addWidget(btnFind);

  grpParty = new QGroupBox(ByMode(FTag, "会员信息", "供货商信息"));
  KvoLabeledEdit1 = new TLabeledEdit(U("编    号："));
  KvoLabeledEdit2 = new TLabeledEdit(ByMode(FTag, "会员名称：", "供 货 商："));
  for (TLabeledEdit* e : {KvoLabeledEdit1, KvoLabeledEdit2}) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
  }
  ATCurrencyEdit1 = MoneyBox(true);
  lblTotal = new QLabel(ByMode(FTag, "应收总额：", "应付总额："));
  auto* pg = new QFormLayout(grpParty);
  pg->addRow(KvoLabeledEdit1->EditLabel(), KvoLabeledEdit1);
  pg->addRow(KvoLabeledEdit2->EditLabel(), KvoLabeledEdit2);
  pg->addRow(lblTotal, ATCurrencyEdit1);

  DateTimePicker1 = new QDateTimeEdit;
  // The picker shows a time, but BitBtn1Click keeps only its date and adds the current clock time.
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  DateTimePicker1->setCalendarPopup(true);
  ATCurrencyEdit2 = MoneyBox(false);
  ATCurrencyEdit3 = MoneyBox(true);
  CheckBox2 = new QCheckBox(U("找零转存预付"));
  edRemark = new QLineEdit;
  edRemark->setMaxLength(200);
  lblDate = new QLabel(ByMode(FTag, "收款日期：", "付款日期："));
  lblAmount = new QLabel(ByMode(FTag, "本次收款：", "本次付款："));
  auto* form = new QFormLayout;
  form->addRow(lblDate, DateTimePicker1);
  form->addRow(lblAmount, ATCurrencyEdit2);
  form->addRow(U("找    零："), ATCurrencyEdit3);
  form->addRow(QString(), CheckBox2);
  form->addRow(U("备注信息："), edRemark);

  BitBtn1 = new QPushButton(U("确定"));
  BitBtn2 = new QPushButton(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(find);
  main->addWidget(grpParty);
  main->addLayout(form);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(420, 380);

  DateTimePicker1->setDateTime(QDateTime::currentDateTime());
  OnMyKeyPress(DateTimePicker1);
  OnMyKeyPress(edRemark);
  // Enter upper-cases the search text before searching; the Find button searches the text as
  // typed.
  connect(txtFind, &QLineEdit::returnPressed, this, [this] {
    txtFind->setText(txtFind->text().toUpper());
    btnFindClick();
  });
  connect(btnFind, &QPushButton::clicked, this, &THZReckonFrm::btnFindClick);
  // Enter in the amount goes to "确定".
  connect(ATCurrencyEdit2, &QLineEdit::returnPressed, this, [this] { BitBtn1->setFocus(); });
  // Only the amount box triggers a recompute; the total changes through btnFindClick, which
  // recomputes itself.
  connect(ATCurrencyEdit2, &TCurrencyEdit::ValueChanged, this, &THZReckonFrm::RecalcChange);
  connect(BitBtn1, &QPushButton::clicked, this, &THZReckonFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // With no party loaded, total and amount are zero, so change is 0 and the checkbox starts
  // disabled.
  RecalcChange();
  txtFind->setFocus();
}

int THZReckonFrm::ShowForm(int value, QWidget* parent) { return Exec<THZReckonFrm>(value, parent); }

void THZReckonFrm::btnFindClick() {
  // Blank or whitespace-only input is rejected before any query runs.
  if (txtFind->text().trimmed().isEmpty()) {
    msg::Info(U("请填写查找内容！"), kTitle, this);
    txtFind->setFocus();
    return;
  }
  settle::TTarget t;
  try {
    // When nothing is found, the previous party and total stay in place and focus still moves to
    // the amount; on a database error focus stays where it is.
    if (settle::FindTarget(FTag, txtFind->text(), &t)) {
      KvoLabeledEdit1->setText(t.CSID);
      KvoLabeledEdit2->setText(t.Name);
      ATCurrencyEdit1->SetValue(t.Total);
      // Updated only for a found party, together with the total, so the checkbox rule always
      // reflects the party shown.
      isDefault_ = settle::IsDefaultParty(FTag, t.CSID);
      RecalcChange();
    }
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  ATCurrencyEdit2->setFocus();
  ATCurrencyEdit2->selectAll();
}

void THZReckonFrm::RecalcChange() {
  // Change is amount minus total: total 300 and amount 350 give 50; an amount of 250 gives -50 and
  // disables the checkbox.
  const Money change = ATCurrencyEdit2->Value() - ATCurrencyEdit1->Value();
  ATCurrencyEdit3->SetValue(change);
  const bool can = SysSet().FbChangeToPrepaid && change > Money() && !isDefault_;
  CheckBox2->setEnabled(can);
  if (!can) CheckBox2->setChecked(false);
}

void THZReckonFrm::BitBtn1Click() {
  // The party ID is filled only by a successful find, so an empty one means no search has
  // succeeded yet.
  if (KvoLabeledEdit1->text().trimmed().isEmpty()) {
    msg::Info(U("请先查找汇总对象！"), kTitle, this);
    txtFind->setFocus();
    return;
  }
  const Money amount = ATCurrencyEdit2->Value();
  if (amount.IsZero()) {
    msg::Info(U("请填写金额！"), kTitle, this);
    ATCurrencyEdit2->setFocus();
    return;
  }
  const Money total = ATCurrencyEdit1->Value();
  // Absolute values make negative totals behave like positive ones: total -200 with amount -150
  // compares 200 > 150 and asks.
  const Money absTotal = total < Money() ? -total : total;
  const Money absAmount = amount < Money() ? -amount : amount;
  // Paying less than the total needs confirmation; declining returns focus to the amount without
  // writing.
  if (absTotal > absAmount &&
      !msg::Ask(ByMode(FTag, "本次收款", "本次付款") + U("金额小于总额，是否继续？"), true, kTitle, this)) {
    ATCurrencyEdit2->setFocus();
    return;
  }
  settle::TSettleAllIn in;
  in.Mode = FTag;
  in.CSID = KvoLabeledEdit1->text();
  in.Amount = amount;
  // Carries the total shown when the party was found, together with CheckTotal, into SettleAll.
  in.ExpectedTotal = total;
  in.CheckTotal = true;
  in.ChangeToPrepaid = CheckBox2->isEnabled() && CheckBox2->isChecked();
  in.Remark = edRemark->text();
  in.When = QDateTime(DateTimePicker1->date(), QTime::currentTime());
  // The wait cursor is set just before SettleAll and restored right after it, before any message
  // box appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const settle::TSettleAllResult r = settle::SettleAll(in);
  QApplication::restoreOverrideCursor();
  if (!r.Ok) {
    // Rolled back: the window stays so the operator sees why and can retry.
    if (r.Error == U("没有记录！")) msg::Info(r.Error, kTitle, this);
    else msg::Error(r.Error, kTitle, this);
    // Every failure, informational or not, returns focus to the amount for a retry.
    ATCurrencyEdit2->setFocus();
    return;
  }
  // Accepting makes ShowForm return Accepted, which is what makes TPGMoneyMngFrm reload.
  sTransNo = r.Code;
  accept();
}

// ================================================================ settlements of one document

TLookCJRecFrm::TLookCJRecFrm(const QString& billNo, QWidget* parent) : TBaseFrm(parent), FBillNO(billNo) {
  setWindowTitle(U("查看冲减记录"));
  auto* box = new QGroupBox(U("冲减记录"));
  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("duedate", U("冲减日期"), 100).FooterText(U("合计："));
  DBGridEh1->AddColumn("cjmoney", U("冲减金额"), 100).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("opername", U("操作员"), 100);
  DBGridEh1->UpdateColumns();
  // View-only: settlements are shown, not edited, here.
  DBGridEh1->SetReadOnly(true);
  auto* bl = new QVBoxLayout(box);
  bl->addWidget(DBGridEh1);
  btnClose = new QPushButton(U("关闭"));
  auto* main = new QVBoxLayout(this);
  main->addWidget(box, 1);
  main->addLayout(ui::ButtonRow({btnClose}));
  resize(400, 300);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  try {
    // Read once in the constructor; this window has no refresh.
    DBGridEh1->SetData(settle::DocSettlements(FBillNO));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

// ================================================================ write-off log

ThkfkLogFrm::ThkfkLogFrm(int mode, QWidget* parent) : TBaseFrm(parent) {
  FTag = mode == 1 ? 1 : 0;
  setWindowTitle(U("查看所有冲减记录"));
  Period = new TPeriodPicker;
  ComboBox2 = new QComboBox;
  // The selected index, 0 to 3, is passed unchanged to SettlementLog as the kind of condition, so
  // reordering these items changes the query.
  ComboBox2->addItems({U("模糊查询"), U("单据编号"), U("编号"), U("名称")});
  txtText = new QLineEdit;
  auto* top = new QHBoxLayout;
  top->addWidget(Period);
  top->addWidget(new QLabel(U("查询条件：")));
  top->addWidget(ComboBox2);
  top->addWidget(new QLabel(U("查询内容：")));
  top->addWidget(txtText, 1);
  auto* bar = new QHBoxLayout;
  btnQuery = ui::AddBarButton(bar, this, U("查询"), 0, Qt::StrongFocus);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 411);
  btnPrint = ui::AddBarButton(bar, this, U("打印单据"), 412);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();

  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("duedate", U("冲减时间"), 140).FooterCount(U("合计：0条记录"));
  DBGridEh1->AddColumn("transcode", U("单据编号"), 140);
  DBGridEh1->AddColumn("transtype", U("单据类型"), 80);
  DBGridEh1->AddColumn("csid", U("编号"), 90);
  DBGridEh1->AddColumn("csname", U("名称"), 120);
  DBGridEh1->AddColumn("arrear", U("冲减金额"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("opername", U("操作员"), 80);
  DBGridEh1->UpdateColumns();
  DBGridEh1->SetFrozenCols(2);

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(900, 480);
  // The button and Enter both query with the current period, condition index and text.
  connect(btnQuery, &QPushButton::clicked, this, &ThkfkLogFrm::LoadData);
  connect(txtText, &QLineEdit::returnPressed, this, &ThkfkLogFrm::LoadData);
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { gridprint::Preview(*DBGridEh1, PrintOptions(), this); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  LoadData();
}

int ThkfkLogFrm::ShowFrm(int value, QWidget* parent) { return Exec<ThkfkLogFrm>(value, parent); }

TGridPrintOptions ThkfkLogFrm::PrintOptions() const {
  TGridPrintOptions o;
  o.title = ByMode(FTag, "销售收款冲减统计", "采购付款冲减统计");
  // The printout names the selected period along with the mode's title.
  o.dateFrom = Period->FromText();
  o.dateTo = Period->ToText();
  return o;
}

void ThkfkLogFrm::LoadData() {
  try {
    // On EDbError the grid keeps its previous rows and only the message is shown.
    DBGridEh1->SetData(
        settle::SettlementLog(FTag, Period->FromDate(), Period->ToDate(), ComboBox2->currentIndex(), txtText->text()));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

// ================================================================ collection documents

TIOMoneyLogFrm::TIOMoneyLogFrm(int mode, QWidget* parent) : TBaseFrm(parent) {
  FTag = mode == 1 ? 1 : 0;
  setWindowTitle(ByMode(FTag, "回款单查询", "付款单查询"));
  Period = new TPeriodPicker;
  // Every collection document when the window opens (the list is read a page at a time).
  Period->SetPeriod(U("所有"));
  txtText = new QLineEdit;
  auto* top = new QHBoxLayout;
  top->addWidget(Period);
  top->addWidget(new QLabel(U("查询内容：")));
  top->addWidget(txtText, 1);
  auto* bar = new QHBoxLayout;
  btnQuery = ui::AddBarButton(bar, this, U("查询"), 0, Qt::StrongFocus);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 411);
  btnPrint = ui::AddBarButton(bar, this, U("打印数据"), 412);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();

  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("csid", ByMode(FTag, "客户编号", "供货商编号"), 90).FooterText(U("合计："));
  DBGridEh1->AddColumn("csname", ByMode(FTag, "客户名称", "供货商名称"), 120).FooterCount(U("0条记录"));
  DBGridEh1->AddColumn("TransDate", U("日期"), 140);
  DBGridEh1->AddColumn("Transcode", U("业务单号"), 140);
  DBGridEh1->AddColumn("TransType", U("单据类型"), 70);
  // The amount applied to the documents (not the open amount before it).
  DBGridEh1->AddColumn("PaidMoney", U("冲减金额"), 90).Format(U("￥0.00")).FooterSum();
  // Payment, change and prepaid amounts each get their own footer sum next to the applied amount.
  DBGridEh1->AddColumn("PayMoney", U("支付金额"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("ChangeMoney", U("找零"), 80).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("yfmoney", U("预付金额"), 80).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("Remark", U("备注"), 160);
  DBGridEh1->UpdateColumns();

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 1);
  resize(960, 480);
  connect(btnQuery, &QPushButton::clicked, this, &TIOMoneyLogFrm::LoadData);
  connect(txtText, &QLineEdit::returnPressed, this, &TIOMoneyLogFrm::LoadData);
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  // Printing here uses the grid's own preview with the window title and period, not
  // gridprint::Preview with a TGridPrintOptions.
  connect(btnPrint, &QPushButton::clicked, this,
          [this] { DBGridEh1->PrintPreview(windowTitle(), Period->FromText(), Period->ToText()); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  LoadData();
}

int TIOMoneyLogFrm::ShowFrm(int value, QWidget* parent) { return Exec<TIOMoneyLogFrm>(value, parent); }

void TIOMoneyLogFrm::LoadData() {
  try {
    DBGridEh1->SetData(settle::CollectionDocs(FTag, Period->FromDate(), Period->ToDate(), txtText->text()));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

// ================================================================ registration

void RegisterMoneyWindows() {
  // Each window is registered under its class name; the return values of the show calls are
  // dropped.
  RegisterWindow("TPGMoneyMngFrm", [](QWidget* parent, int mode) { TPGMoneyMngFrm::showForm(mode, parent); });
  RegisterWindow("ThkfkLogFrm", [](QWidget* parent, int mode) { ThkfkLogFrm::ShowFrm(mode, parent); });
  RegisterWindow("TIOMoneyLogFrm", [](QWidget* parent, int mode) { TIOMoneyLogFrm::ShowFrm(mode, parent); });
  RegisterWindow("THZReckonFrm", [](QWidget* parent, int mode) { THZReckonFrm::ShowForm(mode, parent); });
  RegisterWindow("TEdtIOMoneyFrm", [](QWidget* parent, int mode) { TEdtIOMoneyFrm::ShowFrm(mode, parent); });
  // The last three windows take no mode, so the mode argument is ignored for them.
  RegisterWindow("TInOutMoneyRepFrm", [](QWidget* parent, int) { TInOutMoneyRepFrm::ShowFrm(parent); });
  RegisterWindow("TInOutTypeFrm", [](QWidget* parent, int) { TInOutTypeFrm::ShowFrm(parent); });
  RegisterWindow("TPayModeFrm", [](QWidget* parent, int) { TPayModeFrm::ShowFrm(parent); });
}
