/*
 * The checkout dialog takes a bill's amount from the window that opened it, gathers one or more
 * payment lines in a payment book (TPayBook), and posts the result. On first show, FormShow loads
 * the payment modes, reads the amount either from a TPosSaleFrm counter or from a checkout-parent
 * entry found for the parent, and starts a fresh book. Each Enter in the pay box goes through
 * Record, which adds a line to the book, redraws the grid and recalculates the change.
 * BitBtn1Click records any amount still typed, checks the discount and whether the bill is
 * covered, then posts through TPosOffline for the counter or through the other parent's Post
 * function.
 */
#include "trans_reckon_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "edits.h"
#include "mem_table.h"
#include "money_post.h"
#include "msg.h"
#include "pos_offline.h"
#include "pos_sale_frm.h"
#include "sys_set.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Only widgets and signal wiring are set up here; all values are filled in by FormShow on the
// first show.
TTransReckonFrm::TTransReckonFrm(QWidget* parent) : TBaseFrm(parent) {
  FParentFrm = parent;
  setWindowTitle(U("结帐(按上、下方向键可选择付款方式)"));
  auto* form = new QFormLayout;
  txtTransType = new QLineEdit(this);
  txtTransType->setReadOnly(true);
  aceTransMoney = new TCurrencyEdit(this);
  aceTransMoney->setReadOnly(true);
  cbPayType = new QComboBox(this);
  acePayMoney = new TCurrencyEdit(this);
  aceOffersMoney = new TCurrencyEdit(this);
  acePaiedMoney = new TCurrencyEdit(this);
  acePaiedMoney->setReadOnly(true);
  aceChangeMoney = new TCurrencyEdit(this);
  aceChangeMoney->setReadOnly(true);
  txtRMK = new QLineEdit(this);
  Label6 = new QLabel(U("实收金额："), this);
  form->addRow(U("单据类型："), txtTransType);
  form->addRow(U("单据金额："), aceTransMoney);
  form->addRow(U("结帐方式："), cbPayType);
  form->addRow(U("支付金额："), acePayMoney);
  form->addRow(U("优惠金额："), aceOffersMoney);
  form->addRow(Label6, acePaiedMoney);
  form->addRow(U("找    零："), aceChangeMoney);
  form->addRow(U("备注信息："), txtRMK);
  CheckBox1 = new QCheckBox(U("此单据欠款 [F4]"), this);
  CheckBox2 = new QCheckBox(U("找零转存预付 [F5]"), this);
  CheckBox3 = new QCheckBox(U("打印单据 [F6]"), this);
  auto* checks = new QHBoxLayout;
  checks->addWidget(CheckBox1);
  checks->addWidget(CheckBox2);
  checks->addWidget(CheckBox3);
  MemTableEh1 = new TMemTable(this);
  // PMID is stored with each line but has no grid column of its own.
  MemTableEh1->AddField("PayMode", TFieldType::String, 20);
  MemTableEh1->AddField("PayMoney", TFieldType::Currency);
  MemTableEh1->AddField("PMID", TFieldType::String, 20);
  DBGridEh_PayList = new TDataGrid(this);
  DBGridEh_PayList->AddColumn("PayMode", U("付款方式"), 120).FooterText(U("合计："));
  DBGridEh_PayList->AddColumn("PayMoney", U("金额"), 100).FooterSum();
  DBGridEh_PayList->SetDataSet(MemTableEh1);
  // The payment lines are shown, not edited: Tab passes them by.
  DBGridEh_PayList->setFocusPolicy(Qt::NoFocus);
  DBGridEh_PayList->View()->setFocusPolicy(Qt::NoFocus);
  BitBtn1 = new QPushButton(U("确定"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  auto* buttons = ui::ButtonRow({BitBtn1, BitBtn2});
  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addLayout(checks);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 3);
  top->addWidget(DBGridEh_PayList, 2);
  auto* root = new QVBoxLayout(this);
  root->addLayout(top);
  root->addLayout(buttons);
  resize(640, 340);

  OnMyKeyPress(txtRMK);
  OnMyKeyPress(aceOffersMoney);
  // Both the programmatic and the typed change of the pay box recalculate, so the change figure
  // follows every keystroke; RecalcChange parses the text itself.
  connect(acePayMoney, &TCurrencyEdit::ValueChanged, this, [this] { RecalcChange(); });
  connect(acePayMoney, &QLineEdit::textEdited, this, [this] { RecalcChange(); });
  // The payment lines follow the discount (the grid, what was handed over
  // and the change with them).
  connect(aceOffersMoney, &TCurrencyEdit::ValueChanged, this, [this](Money m) {
    book_.SetOffers(m);
    ShowLines();
    RecalcChange();
  });
  // An empty box counts as zero; text that does not parse leaves the book's discount as it was.
  connect(aceOffersMoney, &QLineEdit::textEdited, this, [this](const QString& t) {
    Money m;
    if (Money::Parse(t.trimmed().isEmpty() ? "0" : t.trimmed(), &m)) {
      book_.SetOffers(m);
      ShowLines();
      RecalcChange();
    }
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

// The dialog lives on the stack for the modal run; any result other than Accepted, including the
// deferred reject from FormShow, gives 2.
int TTransReckonFrm::ShowFrm(QWidget* parent) {
  TTransReckonFrm f(parent);
  const int r = ui::ExecModal(&f);
  return r == QDialog::Accepted ? 1 : 2;
}

// Matching on className() means only the exact class counts: a subclass of TPosSaleFrm reports its
// own name and is treated as another kind of parent.
TPosSaleFrm* TTransReckonFrm::Pos() const {
  // The parent decides by its class which amounts are read and which posting runs.
  if (FParentFrm && QString(FParentFrm->metaObject()->className()) == "TPosSaleFrm")
    return static_cast<TPosSaleFrm*>(FParentFrm);
  return nullptr;
}

// shown_ makes FormShow run once, so hiding and showing the dialog again does not reset the book.
void TTransReckonFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// The settings decide which options are offered: the discount box, the credit and
// change-to-prepaid boxes, and whether printing starts ticked.
void TTransReckonFrm::FormShow() {
  const TSysSetCls& s = SysSet();
  aceOffersMoney->setEnabled(s.FbReckonOffers);
  CheckBox1->setEnabled(s.FbDebts);
  CheckBox3->setChecked(s.FbReckonPrint);
  CheckBox2->setEnabled(s.FbChangeToPrepaid);
  cbPayType->clear();
  // Without its payment modes there is no checkout: said, and back to the
  // document, which keeps its lines.
  if (!ui::TryRead(this, [this] {
        for (PResultSet rs = RunSql("select * from paymodeinfo"); rs && !rs->Eof(); rs->Next())
          cbPayType->addItem(rs->Str("paymode"), rs->Str("pmid"));
      })) {
    // The reject is queued for the event loop instead of closing from inside showEvent while the
    // show is still in progress.
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  }
  if (cbPayType->count() > 0) cbPayType->setCurrentIndex(0);
  Money amount;
  // The counter gets an editable, empty remark and a label that depends on return mode; another
  // parent supplies its own remark, which stays locked. With neither, the amount stays zero and
  // the remark is locked; BitBtn1Click later refuses to post.
  if (TPosSaleFrm* pos = Pos()) {
    const bool ret = pos->IsReturnMode();
    txtTransType->setText(ret ? U("销售退货") : U("销售出库"));
    Label6->setText(ret ? U("实退金额：") : U("实收金额："));
    amount = pos->BillAmount();
    txtRMK->setEnabled(true);
    txtRMK->clear();
  } else if (const TCheckoutParentFn* kind = FindCheckoutParent(FParentFrm)) {
    other_ = (*kind)(FParentFrm);
    txtTransType->setText(other_->Kind);
    Label6->setText(other_->PaidLabel);
    amount = other_->Amount;
    txtRMK->setText(other_->Remark);
    txtRMK->setEnabled(false);
  } else {
    txtRMK->setEnabled(false);
  }
  // The book starts empty at the bill amount. The pay box is prefilled with the whole amount, so
  // one Enter pays the bill in full with the selected mode.
  book_ = TPayBook(amount);
  aceTransMoney->SetValue(amount);
  acePayMoney->SetValue(amount);
  aceOffersMoney->SetValue(Money());
  acePaiedMoney->SetValue(Money());
  ShowLines();
  RecalcChange();
  acePayMoney->setFocus();
  acePayMoney->selectAll();
}

// The change is worked out from the book plus what is typed but not yet recorded; text that does
// not parse falls back to the edit's stored value.
void TTransReckonFrm::RecalcChange() {
  Money typing;
  const QString t = acePayMoney->text().trimmed();
  if (!Money::Parse(t.isEmpty() ? "0" : t, &typing)) typing = acePayMoney->Value();
  const Money change = book_.Change(typing);
  aceChangeMoney->SetValue(change);
  const TSysSetCls& s = SysSet();
  if (s.FbDebts) {
    // Return mode is recognised from the document-type text that FormShow set. The credit box is
    // offered only for a shortfall: a negative change on a sale, a positive one on a return.
    // Otherwise it is unticked.
    const bool on = txtTransType->text().contains(U("退")) ? change > Money() : change < Money();
    CheckBox1->setEnabled(on);
    if (!on) CheckBox1->setChecked(false);
  }
  // When the change is above zero, the discount box drops out of the Tab order.
  if (s.FbReckonOffers) aceOffersMoney->setFocusPolicy(change > Money() ? Qt::NoFocus : Qt::StrongFocus);
  // What a return leaves unpaid stays owed on the document: it is not
  // offered onto the card or prepayment as well.
  if (s.FbChangeToPrepaid) {
    const bool may = ChangeMayGoToPrepaid(book_.Amount(), change);
    CheckBox2->setEnabled(may);
    if (!may) CheckBox2->setChecked(false);
  }
}

bool TTransReckonFrm::SelectPayMode(const QString& pmid) {
  const int i = cbPayType->findData(pmid);
  if (i < 0) return false;
  cbPayType->setCurrentIndex(i);
  return true;
}

// The table is rebuilt from the book every time, so the grid never shows a line the book lacks;
// the amount handed over follows.
void TTransReckonFrm::ShowLines() {
  MemTableEh1->EmptyTable();
  for (const TPayLine& l : book_.Lines())
    MemTableEh1->Append({{"PayMode", l.PayMode}, {"PayMoney", l.PayMoney.ToVariant()}, {"PMID", l.PMID}});
  acePaiedMoney->SetValue(book_.Tendered());
}

// A zero or empty pay box returns true without touching the book, so OK can go ahead with nothing
// typed. The balance and default-client flag come from the counter or the other parent, or zero
// and false when there is neither. An empty message means the book accepted the line; the box is
// then cleared and the change recalculated.
bool TTransReckonFrm::Record() {
  Money typed;
  const QString t = acePayMoney->text().trimmed();
  if (!Money::Parse(t.isEmpty() ? "0" : t, &typed)) typed = acePayMoney->Value();
  if (typed.IsZero()) return true;
  TPosSaleFrm* pos = Pos();
  const QString pmid = cbPayType->currentData().toString();
  const QString name = cbPayType->currentText();
  const Money balance = pos ? pos->StoredBalance() : other_ ? other_->Balance : Money();
  const bool defClient = pos ? pos->FbIsDefClt : other_ ? other_->DefaultClient : false;
  const TPayBook::Result r = book_.Record(pmid, name, typed, balance, defClient);
  const QString m = TPayBook::Message(r, name, book_.IsReturn());
  if (!m.isEmpty()) {
    msg::Error(m, QString::fromUtf8(msg::kTitle), this);
    acePayMoney->setFocus();
    return false;
  }
  ShowLines();
  acePayMoney->SetValue(Money());
  RecalcChange();
  return true;
}

void TTransReckonFrm::acePayMoneyKeyPress() {
  Money typed;
  const QString t = acePayMoney->text().trimmed();
  if (!Money::Parse(t.isEmpty() ? "0" : t, &typed)) typed = acePayMoney->Value();
  // Enter on an empty or zero pay box moves on to the next input instead of recording.
  if (typed.IsZero()) {
    FocusNextInput();
    return;
  }
  Record();
}

void TTransReckonFrm::BitBtn1Click() {
  // The pending amount is recorded first so that it counts; a refused line stops the checkout. The
  // discount is read again from the box because typed text that did not parse never reached the
  // book.
  if (!Record()) return;
  book_.SetOffers(aceOffersMoney->Value());
  if (!book_.OffersValid(book_.Offers())) {
    msg::Error(U("优惠金额必须在0与帐单金额之间！"), QString::fromUtf8(msg::kTitle), this);
    aceOffersMoney->setFocus();
    return;
  }
  // Coverage is checked only when the bill is not left on credit. Example: amount 100, handed over
  // 80, discount 10 gives diff -10, which is refused; with a discount of 20, diff is 0 and the
  // bill passes. For a negative amount such as -100 with -90 handed over, diff is 10, which is
  // refused.
  if (!CheckBox1->isChecked()) {
    const Money diff = book_.Tendered() + book_.Offers() - book_.Amount();
    if (book_.Amount() >= Money() && diff < Money()) {
      msg::Error(U("实付金额小于帐单金额，不能结帐！"), QString::fromUtf8(msg::kTitle), this);
      acePayMoney->setFocus();
      return;
    }
    if (book_.Amount() < Money() && diff > Money()) {
      msg::Error(U("实退金额小于帐单金额，不能结帐！"), QString::fromUtf8(msg::kTitle), this);
      acePayMoney->setFocus();
      return;
    }
  }
  TPosSaleFrm* pos = Pos();
  if (!pos) {
    // Other document windows post through the entry of their kind; a parent
    // of no known kind posts nothing and must not look as if it had.
    if (!other_ || !other_->Post) {
      msg::Error(U("无法结帐：未知的单据窗口！"), QString::fromUtf8(msg::kTitle), this);
      return;
    }
    // The other parent's input carries the credit and print choices itself; on the counter, print
    // goes to AfterPosted and the rest comes from MakePostIn.
    TCheckoutPostIn in;
    in.Amount = book_.Amount();
    in.Offers = book_.Offers();
    in.Tendered = book_.Tendered();
    in.Pays = book_.Lines();
    in.OnCredit = CheckBox1->isChecked();
    in.ChangeToPrepaid = CheckBox2->isChecked();
    in.Print = CheckBox3->isChecked();
    in.Remark = txtRMK->text();
    const TCheckoutPostOut out = other_->Post(in);
    if (!out.Ok) {
      // Nothing was kept; the document stays in its window.
      msg::Error(out.Error, QString::fromUtf8(msg::kTitle), this);
      acePayMoney->setFocus();
      return;
    }
    msg::Info(U("单据保存完成！"), QString::fromUtf8(msg::kTitle), this);
    accept();
    return;
  }
  TPosPostIn in = pos->MakePostIn();
  in.TransMoney = book_.Amount();
  in.OffersMoney = book_.Offers();
  in.Tendered = book_.Tendered();
  in.Pays = book_.Lines();
  in.ChangeToPrepaid = CheckBox2->isChecked();
  in.Remark = txtRMK->text();
  // The result is kept in post_ so LastPost can report it after the dialog closes.
  post_ = TPosOffline::Instance().Post(in, this);
  if (!post_.Ok) {
    // Nothing was kept; the bill stays on the counter and can be tried again.
    // A bill whose fate the server could not tell is looked up first then.
    if (post_.InDoubt) pos->SetInDoubt(post_.TransCode, post_.TransDate);
    msg::Error(post_.Error, QString::fromUtf8(msg::kTitle), this);
    acePayMoney->setFocus();
    return;
  }
  // The counter finishes its own side with the amount handed over, the discount and the print
  // choice, before the dialog accepts.
  pos->AfterPosted(post_, book_.Tendered(), book_.Offers(), CheckBox3->isChecked());
  // Saved before the connection was cut: said so, as what is done.
  msg::Info(post_.SavedBeforeCut ? PosSavedBeforeCutText(post_.TransCode) : U("单据保存完成！"),
            QString::fromUtf8(msg::kTitle), this);
  accept();
}

// Only unmodified or keypad keys are taken here, whichever widget has focus. Up and Down cycle the
// payment mode and wrap at both ends: with 3 modes, Up from index 0 selects 2 and Down from 2
// selects 0. Enter is handled only in the pay box; every other key goes to the base form.
bool TTransReckonFrm::FormKeyDown(QKeyEvent* e) {
  const int n = cbPayType->count();
  if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
    switch (e->key()) {
      case Qt::Key_Up:
        if (n > 0) cbPayType->setCurrentIndex(cbPayType->currentIndex() <= 0 ? n - 1 : cbPayType->currentIndex() - 1);
        return true;
      case Qt::Key_Down:
        if (n > 0) cbPayType->setCurrentIndex(cbPayType->currentIndex() >= n - 1 ? 0 : cbPayType->currentIndex() + 1);
        return true;
      case Qt::Key_F4:
      case Qt::Key_F5:
      case Qt::Key_F6: {
        QCheckBox* b = e->key() == Qt::Key_F4 ? CheckBox1 : e->key() == Qt::Key_F5 ? CheckBox2 : CheckBox3;
        // A disabled box keeps its state, but the key is still consumed.
        if (b->isEnabled()) b->setChecked(!b->isChecked());
        return true;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (focusWidget() == acePayMoney) {
          acePayMoneyKeyPress();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return TBaseFrm::FormKeyDown(e);
}
