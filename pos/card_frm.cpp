/*
 * Builds the front-desk dialogs for stored value and points, and registers each under its class
 * name so it can be opened by name. Every constructor lays out its widgets, connects buttons,
 * Enter and text edits to the slot methods, and may run a first query. The slots pass look-ups and
 * writes to cards:: functions or to SQL run through DM(), and show any failure text through Error.
 * Database exceptions (EDbError) are caught where each call is made and shown the same way as
 * returned error text. The top-up and card-change dialogs ask the client list that opened them to
 * search again after a change.
 */
#include "card_frm.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "client_mng_frm.h"
#include "app_errors.h"
#include "data_grid.h"
#include "edits.h"
#include "like_text.h"
#include "mem_table.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "period_picker.h"
#include "pickers_frm.h"
#include "pos_offline.h"
#include "pos_sale_frm.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
// Every caption and message in this file is a UTF-8 literal turned into a QString here.
QString U(const char* s) { return QString::fromUtf8(s); }
// Built once, at static initialisation, as the title of every message box in this file.
const QString kTitle = QString::fromUtf8(msg::kTitle);

// Shows `text` with the shared title, parented on `w`.
void Error(const QString& text, QWidget* w) { msg::Error(text, kTitle, w); }

// A display-only box: read-only, and skipped by focus so Tab never stops on it.
QLineEdit* ReadOnlyEdit() {
  auto* e = new QLineEdit;
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

// autoDefault is off, so the button never becomes the dialog's default and Enter in an edit is
// left to that edit's returnPressed handler.
QPushButton* Button(const QString& caption) {
  auto* b = new QPushButton(caption);
  b->setAutoDefault(false);
  return b;
}

// An edit with its small picker button beside it.
QHBoxLayout* WithButton(QLineEdit* e, QPushButton* b) {
  auto* h = new QHBoxLayout;
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(e, 1);
  // The picker button takes no focus, so Tab goes from the edit straight to the next field; the
  // edit takes all spare width.
  b->setFocusPolicy(Qt::NoFocus);
  b->setFixedWidth(32);
  h->addWidget(b);
  return h;
}

// Two decimals behind a ￥ sign. The tooltip on the balance shows the same value with four places.
QString Yuan(Money m) { return U("￥") + m.ToString(2); }

// The client list that opened a window re-runs its search.
void RefreshParent(QWidget* parent) {
  // Any other parent, including null, fails the qobject_cast and nothing is refreshed.
  if (auto* list = qobject_cast<TClientMngFrm*>(parent)) list->QData(QString());
}
}  // namespace

// Hooked to textEdited, which fires only on user edits. The setText below therefore does not
// re-enter this handler.
void DropSearchChars(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    static const QString banned = "%+-;=?";
    QString clean;
    // The cursor moves left once for each banned character in front of it. Example: "ab%c" with
    // the cursor after "%" (position 3) gives "abc" with the cursor at 2, still after "b".
    int cursor = edit->cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
      if (banned.contains(text[i])) {
        // This compares against the cursor position before the edit, since nothing has been
        // changed yet.
        if (i < edit->cursorPosition()) --cursor;
        continue;
      }
      clean += text[i];
    }
    // The text is rewritten only when something was dropped, so clean input keeps its cursor
    // untouched.
    if (clean != text) {
      edit->setText(clean);
      edit->setCursorPosition(std::max(0, cursor));
    }
  });
}

// ================================================================ top-up

TMemFillMoneyFrm::TMemFillMoneyFrm(QWidget* parent) : TBaseFrm(parent) {
  // Kept so that a finished top-up can make the opening client list search again.
  FParentFrm = parent;
  setWindowTitle(U("客户充值"));
  edtFind = new QLineEdit;
  edtFind->setMaxLength(30);
  DropSearchChars(edtFind);
  SpeedButton1 = Button("....");
  atceFill = new TCurrencyEdit;
  txtRemark = new QLineEdit;
  txtRemark->setMaxLength(100);
  auto* form = new QFormLayout;
  form->addRow(U("客户编号："), WithButton(edtFind, SpeedButton1));
  form->addRow(U("充值金额："), atceFill);
  form->addRow(U("说明信息："), txtRemark);

  GroupBox1 = new QGroupBox(U("客户信息"));
  // Disabled as a whole; these boxes only echo the client that was looked up.
  GroupBox1->setEnabled(false);
  edtMemid = ReadOnlyEdit();
  edtMname = ReadOnlyEdit();
  edtBalance = ReadOnlyEdit();
  auto* info = new QFormLayout(GroupBox1);
  info->addRow(U("客户编号："), edtMemid);
  info->addRow(U("客户名称："), edtMname);
  info->addRow(U("卡内余额："), edtBalance);

  BitBtn1 = Button(U("充值"));
  BitBtn2 = Button(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addWidget(GroupBox1);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(380, 300);

  connect(edtFind, &QLineEdit::returnPressed, this, &TMemFillMoneyFrm::edtFindKeyPress);
  connect(SpeedButton1, &QPushButton::clicked, this, &TMemFillMoneyFrm::SpeedButton1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TMemFillMoneyFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  OnMyKeyPress(atceFill);
  OnMyKeyPress(txtRemark);
}

int TMemFillMoneyFrm::ShowForm(QWidget* parent) { return Exec<TMemFillMoneyFrm>(parent); }

// A look-up that finds nothing returns null and puts its reason in `err`. A database exception is
// turned into the same `err`, so both show one message. On success the client's number, name and
// balance are shown, and focus moves to the amount.
void TMemFillMoneyFrm::edtFindKeyPress() {
  QString err;
  PResultSet c;
  try {
    c = cards::FindFillClient(edtFind->text(), &err);
  } catch (const EDbError& e) {
    err = e.Text();
  }
  if (!c) {
    // A top-up never goes to the client shown before a failed look-up.
    edtMemid->clear();
    edtMname->clear();
    edtBalance->clear();
    Error(err, this);
    edtFind->setFocus();
    edtFind->selectAll();
    return;
  }
  edtMemid->setText(c->Str("ClientID"));
  edtMname->setText(c->Str("ClientName"));
  edtBalance->setText(Yuan(c->Cur("Balance")));
  edtBalance->setToolTip(c->Cur("Balance").ToString(4));
  atceFill->setFocus();
  atceFill->selectAll();
}

// An empty pick means the picker was cancelled. Otherwise the chosen number goes into the box and
// runs through the same look-up as typed input.
void TMemFillMoneyFrm::SpeedButton1Click() {
  const QString id = TSelClientFrm::Pick(this, edtFind->text());
  if (id.isEmpty()) return;
  edtFind->setText(id);
  edtFindKeyPress();
}

// The top-up goes to the number in edtMemid, the client shown by the last look-up, not to whatever
// is typed in edtFind. The client is checked against ClientInfo again at save time.
void TMemFillMoneyFrm::BitBtn1Click() {
  const QString id = edtMemid->text().trimmed();
  try {
    if (id.isEmpty() || !SqlExists("select ClientID from ClientInfo where ClientID=:mid", {id})) {
      Error(U("无此客户信息！"), this);
      edtFind->setFocus();
      return;
    }
  } catch (const EDbError& e) {
    Error(e.Text(), this);
    return;
  }
  // The amount's sign decides below whether a confirmation is asked for and where focus goes.
  const Money amount = atceFill->Value();
  // Lowering the stored value is asked first, with the amount.
  if (amount < Money() && !msg::Ask(cards::LowerStoredValueQuestion(amount), false, kTitle, this)) {
    atceFill->setFocus();
    return;
  }
  // An empty Error means the write succeeded and NewBalance holds the balance after it.
  const cards::TFillResult r = cards::FillClientMoney(id, amount, txtRemark->text());
  if (!r.Error.isEmpty()) {
    Error(r.Error, this);
    // Focus returns to the amount for the empty-amount message and after any failed negative
    // top-up. Every other error leaves focus where it is.
    if (r.Error == U("请填写充值金额！") || amount < Money()) atceFill->setFocus();
    return;
  }
  msg::Info(U("充值完成，充值后金额为：") + Yuan(r.NewBalance), kTitle, this);
  // The dialog stays open for the next top-up. The balance tooltip is cleared here by its own
  // call.
  InitForm(this);
  edtBalance->setToolTip(QString());
  edtFind->setFocus();
  RefreshParent(FParentFrm);
}

// ================================================================ card change

TChangeCardFrm::TChangeCardFrm(QWidget* parent) : TBaseFrm(parent) {
  FParentFrm = parent;
  setWindowTitle(U("会员换卡"));
  edtFindOut = new QLineEdit;
  edtFindOut->setMaxLength(30);
  DropSearchChars(edtFindOut);
  SpeedButton1 = Button("...");
  edtmnameout = ReadOnlyEdit();
  edtCardtype = ReadOnlyEdit();
  edtCardID = ReadOnlyEdit();
  auto* g1 = new QGroupBox(U("会员信息"));
  auto* f1 = new QFormLayout(g1);
  f1->addRow(U("会员卡号："), WithButton(edtFindOut, SpeedButton1));
  f1->addRow(U("会员姓名："), edtmnameout);
  f1->addRow(U("证件类型："), edtCardtype);
  f1->addRow(U("证件编号："), edtCardID);

  edtFindIn = new QLineEdit;
  edtFindIn->setMaxLength(30);
  edtnewpsw = new QLineEdit;
  edtpsw2 = new QLineEdit;
  // The new card number and both password boxes also drop the search characters as they are typed.
  for (QLineEdit* e : {edtFindIn, edtnewpsw, edtpsw2}) DropSearchChars(e);
  for (QLineEdit* e : {edtnewpsw, edtpsw2}) {
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(30);
  }
  auto* g2 = new QGroupBox(U("会员换卡"));
  auto* f2 = new QFormLayout(g2);
  f2->addRow(U("新卡卡号："), edtFindIn);
  f2->addRow(U(" 新卡密码："), edtnewpsw);
  f2->addRow(U("密码确认："), edtpsw2);

  BitBtn1 = Button(U("确定"));
  BitBtn2 = Button(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addWidget(g1);
  main->addWidget(g2);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(380, 360);

  connect(edtFindOut, &QLineEdit::returnPressed, this, &TChangeCardFrm::edtFindOutKeyPress);
  // The member shown is the one changed: a number typed over it names nobody
  // until it is looked up.
  connect(edtFindOut, &QLineEdit::textEdited, this, [this] {
    // Only the first edit after a look-up clears anything; once found_ is empty there is nothing
    // left to clear.
    if (found_.isEmpty()) return;
    found_.clear();
    edtmnameout->clear();
    edtCardtype->clear();
    edtCardID->clear();
  });
  connect(SpeedButton1, &QPushButton::clicked, this, &TChangeCardFrm::SpeedButton1Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TChangeCardFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  for (QLineEdit* e : {edtFindIn, edtnewpsw, edtpsw2}) OnMyKeyPress(e);
}

// On failure found_ and the member details are cleared, so no earlier member can be changed. On
// success found_ takes the stored client id and the box is rewritten with it. setText does not
// emit textEdited, so found_ survives that rewrite.
void TChangeCardFrm::edtFindOutKeyPress() {
  QString err;
  PResultSet c;
  try {
    c = cards::FindCardClient(edtFindOut->text(), &err);
  } catch (const EDbError& e) {
    err = e.Text();
  }
  if (!c) {
    found_.clear();
    edtmnameout->clear();
    edtCardtype->clear();
    edtCardID->clear();
    // For the system-default-record message, the typed number is also wiped.
    if (err == U("系统默认记录不能操作！")) edtFindOut->clear();
    Error(err, this);
    edtFindOut->setFocus();
    return;
  }
  found_ = c->Str("clientid");
  edtFindOut->setText(found_);
  edtmnameout->setText(c->Str("clientname"));
  edtCardtype->setText(c->Str("cardtype"));
  edtCardID->setText(c->Str("cardid"));
  edtFindIn->setFocus();
}

void TChangeCardFrm::SpeedButton1Click() {
  const QString id = TSelClientFrm::Pick(this, edtFindOut->text());
  if (id.isEmpty()) return;
  edtFindOut->setText(id);
  edtFindOutKeyPress();
}

// Needs a looked-up member first. CheckCardChange checks the new card number and the two
// passwords. It reports through `focus` which box is at fault: "password" means the new-password
// box, and anything else means the card box.
void TChangeCardFrm::BitBtn1Click() {
  if (found_.isEmpty()) {
    Error(U("请先查找会员！"), this);
    edtFindOut->setFocus();
    return;
  }
  QString focus;
  QString err;
  try {
    err = cards::CheckCardChange(edtFindIn->text(), edtnewpsw->text(), edtpsw2->text(), &focus);
  } catch (const EDbError& e) {
    err = e.Text();
  }
  if (!err.isEmpty()) {
    Error(err, this);
    (focus == "password" ? edtnewpsw : edtFindIn)->setFocus();
    return;
  }
  if (!msg::Ask(U("更还新卡后与之相关的旧卡记录都会更改，是否确定更换？"), true, kTitle, this)) return;
  // Goes to found_, the member shown, not to the current text of the search box.
  err = cards::ChangeClientCard(found_, edtFindIn->text(), edtnewpsw->text());
  if (!err.isEmpty()) {
    Error(err, this);
    return;
  }
  msg::Info(U("操作完成！"), kTitle, this);
  RefreshParent(FParentFrm);
  // Unlike the top-up, this dialog closes after one successful change.
  accept();
}

// ================================================================ top-up statistics

PResultSet QueryFillLog(const QDate& from, const QDate& to, const QString& text) {
  // The bind order matters: the three like values come first, then From and ToNext, matching the
  // placeholders in the order they appear in the SQL text.
  const TDateRange r = DateRange(from, to);
  // The same pattern is bound to id, name and jianma. The escape clause follows each like, so
  // characters in the typed text match literally.
  const QString p = LikeContains(text.trimmed());
  const QString esc = kLikeEscape;
  // Only log rows with flag 0 are listed, oldest first.
  return DM().RunSql(
      "select T1.*,T2.ClientName,T3.opername from ClientFillLog T1 join ClientInfo T2 on T1.ClientID=T2.ClientID "
      "join operinfo T3 on T1.operid=T3.operid where T1.flag=0 and (T2.ClientID like :cid" + esc +
          " or T2.ClientName like :cn" + esc + " or T2.jianma like :jm" + esc + ") and " +
          DateRangeSql("T1.filltime") + " order by T1.filltime",
      {p, p, p, r.From, r.ToNext});
}

TFillMoneyFloodFrm::TFillMoneyFloodFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("客户充值统计"));
  auto* bar = new QHBoxLayout;
  ToolButton5 = ui::AddBarTool(bar, U("导出数据"), 513, 64);
  ToolButton6 = ui::AddBarTool(bar, U("打印"), 514, 64);
  ToolButton7 = ui::AddBarTool(bar, U("返回系统"), 0, 64);
  bar->addStretch();
  auto* filter = new QHBoxLayout;
  auto* lblDate = new QLabel(U("日期："));
  Period = new TPeriodPicker;
  lblDate->setBuddy(Period->ComboBox());
  lbledt1 = new TLabeledEdit(U("模糊查询："));
  lbledt1->setMaxLength(50);
  BitBtn1 = Button(U("查询"));
  filter->addWidget(lblDate);
  filter->addWidget(Period);
  filter->addLayout(lbledt1->MakeLayout());
  filter->addWidget(BitBtn1);
  filter->addStretch();

  DBGridEh1 = new TDataGrid;
  TDataGrid* g = DBGridEh1;
  g->AddColumn("filltime", U("日期"), 140).FooterText(U("合计"));
  g->AddColumn("ClientID", U("客户编号"), 90);
  g->AddColumn("ClientName", U("客户名称"), 100);
  // Only the top-up amount is summed in the footer. The returned-amount column exists but is
  // hidden.
  g->AddColumn("fillmoney", U("充值金额"), 90).Format(U("￥0.00")).FooterSum(U("￥0.00"));
  g->AddColumn("addmoney", U("返还金额"), 90).Format(U("￥0.00")).Hidden();
  g->AddColumn("Remark", U("备注信息"), 220);
  g->AddColumn("opername", U("操作员"), 80);
  g->UpdateColumns();
  g->SetShowRecNo(true);

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(filter);
  main->addWidget(g, 1);
  resize(860, 520);

  // The button and Enter in the filter box both run the query again.
  connect(BitBtn1, &QPushButton::clicked, this, &TFillMoneyFloodFrm::QueryFillLog);
  connect(lbledt1, &QLineEdit::returnPressed, this, &TFillMoneyFloodFrm::QueryFillLog);
  connect(ToolButton5, &QToolButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(ToolButton6, &QToolButton::clicked, this, &TFillMoneyFloodFrm::PrintClick);
  connect(ToolButton7, &QToolButton::clicked, this, &QDialog::reject);
  // Runs once at opening with the picker's initial period.
  QueryFillLog();
  ApplyRights(this);
}

int TFillMoneyFloodFrm::ShowForm(QWidget* parent) { return Exec<TFillMoneyFloodFrm>(parent); }

// The leading :: is needed because this member's own name hides the free QueryFillLog.
void TFillMoneyFloodFrm::QueryFillLog() {
  try {
    DBGridEh1->SetData(::QueryFillLog(Period->FromDate(), Period->ToDate(), lbledt1->text()));
  } catch (const EDbError& e) {
    Error(e.Text(), this);
  }
}

void TFillMoneyFloodFrm::PrintClick() {
  // An empty grid prints nothing. Any exception from the preview becomes one generic print-error
  // message.
  if (DBGridEh1->RowCount() == 0) return;
  try {
    DBGridEh1->PrintPreview(U("客户充值统计"), Period->FromText(), Period->ToText());
  } catch (...) {
    Error(U("打印出错！"), this);
  }
}

// ================================================================ redemption

TDuiHuanFrm::TDuiHuanFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("积分兑换商品"));
  edtFindMem = new QLineEdit;
  edtFindMem->setMaxLength(50);
  edtFindMem->setToolTip(U("输入查找内容，按回车键确认。"));
  DropSearchChars(edtFindMem);
  auto* findRow = new QHBoxLayout;
  auto* lblFind = new QLabel(U("客户查找（卡号、名称、简码）："));
  lblFind->setBuddy(edtFindMem);
  findRow->addWidget(lblFind);
  findRow->addWidget(edtFindMem, 1);

  auto* info = new QGroupBox(U("客户信息"));
  auto* il = new QHBoxLayout(info);
  edtMemID = ReadOnlyEdit();
  edtname = ReadOnlyEdit();
  edtIntegral = ReadOnlyEdit();
  // Each pair is a caption and the display box placed after it in the same row.
  for (auto [cap, e] : {std::pair{"客户卡号：", edtMemID}, {"客户名称：", edtname}, {"可用积分：", edtIntegral}}) {
    il->addWidget(new QLabel(U(cap)));
    il->addWidget(e, 1);
  }

  auto* goodsBox = new QGroupBox(U("查找兑换商品"));
  auto* gl = new QHBoxLayout(goodsBox);
  edtFindGoods = new QLineEdit;
  edtFindGoods->setMaxLength(50);
  auto* lblGoods = new QLabel(U("查找（编号、名称、简码）："));
  lblGoods->setBuddy(edtFindGoods);
  gl->addWidget(lblGoods);
  gl->addWidget(edtFindGoods, 1);

  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("goodsid", U("商品编号"), 80);
  DBGridEh1->AddColumn("goodsname", U("商品名称"), 110);
  DBGridEh1->AddColumn("unit", U("单位"), 50);
  DBGridEh1->AddColumn("curnum", U("库存数量"), 70);
  DBGridEh1->AddColumn("cintegral", U("兑换积分"), 70);
  DBGridEh1->UpdateColumns();
  DBGridEh1->SetShowRecNo(true);
  DBGridEh1->SetFrozenCols(2);
  auto* articles = new QGroupBox(U("兑换商品（双击选择记录添加到兑换记录）"));
  (new QVBoxLayout(articles))->addWidget(DBGridEh1);

  // The basket. DBGridEh2 is bound to it through SetDataSet, so Append and Delete on the table are
  // what the basket grid shows.
  MemTableEh1 = new TMemTable(this);
  MemTableEh1->AddField("GoodsID", TFieldType::String, 30);
  MemTableEh1->AddField("GoodsName", TFieldType::String, 50);
  MemTableEh1->AddField("Unit", TFieldType::String, 10);
  MemTableEh1->AddField("Spec", TFieldType::String, 30);
  MemTableEh1->AddField("CurNum", TFieldType::Integer);
  MemTableEh1->AddField("CIntegral", TFieldType::Integer);
  DBGridEh2 = new TDataGrid;
  DBGridEh2->AddColumn("GoodsID", U("商品编号"), 80).FooterText(U("合计："));
  DBGridEh2->AddColumn("GoodsName", U("商品名称"), 110);
  DBGridEh2->AddColumn("Unit", U("单位"), 50);
  DBGridEh2->AddColumn("CurNum", U("数量"), 50);
  DBGridEh2->AddColumn("CIntegral", U("兑换积分"), 70).FooterSum("0");
  DBGridEh2->UpdateColumns();
  DBGridEh2->SetDataSet(MemTableEh1);
  auto* basket = new QGroupBox(U("兑换记录（双击删除选择记录）"));
  (new QVBoxLayout(basket))->addWidget(DBGridEh2);

  BitBtn1 = Button(U("保存"));
  BitBtn2 = Button(U("取消"));
  auto* grids = new QHBoxLayout;
  grids->addWidget(articles, 1);
  grids->addWidget(basket, 1);
  auto* main = new QVBoxLayout(this);
  main->addLayout(findRow);
  main->addWidget(info);
  main->addWidget(goodsBox);
  main->addLayout(grids, 1);
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(900, 560);

  connect(edtFindMem, &QLineEdit::returnPressed, this, &TDuiHuanFrm::edtFindMemKeyPress);
  // The article list is searched again on every change of the text. Enter only moves focus into
  // the grid.
  connect(edtFindGoods, &QLineEdit::textChanged, this, [this](const QString& t) { LoadData(t); });
  connect(edtFindGoods, &QLineEdit::returnPressed, this, [this] { DBGridEh1->View()->setFocus(); });
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this](int, int) { AddGoods(); });
  connect(DBGridEh2, &TDataGrid::CellDblClick, this, [this](int, int) { DeleteBasketRow(); });
  connect(BitBtn1, &QPushButton::clicked, this, &TDuiHuanFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // Enter on the article grid is caught by eventFilter and adds the current article.
  DBGridEh1->View()->installEventFilter(this);
  LoadData(QString());
  edtFindMem->setFocus();
}

int TDuiHuanFrm::ShowForm(QWidget* parent) { return Exec<TDuiHuanFrm>(parent); }

// Return and Enter on the article view add the current article and are consumed (true), so the key
// goes no further. Every other event goes to the base filter.
bool TDuiHuanFrm::eventFilter(QObject* o, QEvent* e) {
  if (o == DBGridEh1->View() && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      AddGoods();
      return true;
    }
  }
  return TBaseFrm::eventFilter(o, e);
}

void TDuiHuanFrm::LoadData(const QString& text) {
  try {
    DBGridEh1->SetData(cards::SearchGiftArticles(text));
  } catch (const EDbError& e) {
    Error(e.Text(), this);
  }
}

// The member is matched exactly on client id, name or jianma, all bound to the same trimmed text.
// Null means no match. More than one match returns with nothing shown, keeping the previous member
// and basket. A member whose state is not 正常 is refused.
void TDuiHuanFrm::edtFindMemKeyPress() {
  const QString t = edtFindMem->text().trimmed();
  PResultSet c;
  try {
    c = DM().RunSql(
        "select ClientID,ClientName,state,integral,isdef,autoupdate from ClientInfo where ClientID=:memid or "
        "ClientName=:nm or jianma=:jm",
        {t, t, t});
  } catch (const EDbError& e) {
    Error(e.Text(), this);
    return;
  }
  if (!c) {
    Error(U("没有此会员信息！"), this);
    edtFindMem->setFocus();
    edtFindMem->selectAll();
    return;
  }
  if (c->RecordCount() > 1) return;
  if (c->Str("state") != U("正常")) {
    Error(U("此会员状态为%1，不能继续！").arg(c->Str("state")), this);
    edtFindMem->setFocus();
    edtFindMem->selectAll();
    return;
  }
  // The basket belongs to one member: another member starts an empty one.
  if (edtMemID->text().compare(c->Str("ClientID"), Qt::CaseInsensitive) != 0) MemTableEh1->EmptyTable();
  edtMemID->setText(c->Str("ClientID"));
  edtname->setText(c->Str("ClientName"));
  // The points shown here are the limit AddGoods checks the basket against.
  edtIntegral->setText(QString::number(c->Int("integral")));
  edtFindGoods->setFocus();
}

// Copies the basket table into TGiftRow values in row order. This is the form that CanAddGift and
// BookRedemption take.
QVector<cards::TGiftRow> TDuiHuanFrm::Basket() const {
  QVector<cards::TGiftRow> rows;
  for (int r = 0; r < MemTableEh1->RecordCount(); ++r) {
    cards::TGiftRow g;
    g.GoodsID = MemTableEh1->Str(r, "GoodsID");
    g.GoodsName = MemTableEh1->Str(r, "GoodsName");
    g.Unit = MemTableEh1->Str(r, "Unit");
    g.Spec = MemTableEh1->Str(r, "Spec");
    g.CurNum = static_cast<int>(MemTableEh1->Int(r, "CurNum"));
    g.CIntegral = static_cast<int>(MemTableEh1->Int(r, "CIntegral"));
    rows.push_back(g);
  }
  return rows;
}

// Reads the current article row and checks it against the basket. The check gets whether a member
// is shown and the member's points from the display box; toInt gives 0 for an empty box. Each
// accepted add appends one row with quantity 1.
void TDuiHuanFrm::AddGoods() {
  if (DBGridEh1->CurrentRow() < 0) return;
  cards::TGiftArticle a;
  a.GoodsID = DBGridEh1->FieldStr("goodsid");
  a.GoodsName = DBGridEh1->FieldStr("goodsname");
  a.Unit = DBGridEh1->FieldStr("unit");
  a.Spec = DBGridEh1->FieldStr("spec");
  a.CurNum = DBGridEh1->Field("curnum").toInt();
  a.CIntegral = DBGridEh1->Field("cintegral").toInt();
  const bool member = !edtMemID->text().trimmed().isEmpty();
  // Here CurNum is the article's stock. In the row appended below, CurNum is the quantity taken.
  const QString err = cards::CanAddGift(Basket(), a, member, edtIntegral->text().toInt());
  if (!err.isEmpty()) {
    Error(err, this);
    // Focus goes to the member search only when no member is shown.
    if (!member) edtFindMem->setFocus();
    return;
  }
  MemTableEh1->Append({{"GoodsID", a.GoodsID}, {"GoodsName", a.GoodsName}, {"Unit", a.Unit}, {"Spec", a.Spec},
                       {"CurNum", 1}, {"CIntegral", a.CIntegral}});
}

void TDuiHuanFrm::DeleteBasketRow() {
  const int r = DBGridEh2->CurrentRow();
  // No current basket row (-1) deletes nothing.
  if (r >= 0) MemTableEh1->Delete(r);
}

// An empty basket saves nothing. On success the basket is emptied, the form is reset and the
// article list is reloaded without a filter.
void TDuiHuanFrm::BitBtn1Click() {
  if (MemTableEh1->IsEmpty()) return;
  // Points are the server's figure: no redemption while the counter sells offline.
  if (TPosOffline::Instance().Active()) {
    Error(OfflineRedeemText(), this);
    return;
  }
  // Booked for the member number shown, with the basket as it stands.
  const QString err = cards::BookRedemption(edtMemID->text(), Basket());
  if (!err.isEmpty()) {
    Error(err, this);
    return;
  }
  MemTableEh1->EmptyTable();
  InitForm(this);
  LoadData(QString());
  edtFindMem->setFocus();
}

// ================================================================ gift articles

TChgGoodsMngFrm::TChgGoodsMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("兑换商品设置"));
  auto* bar = new QHBoxLayout;
  btnAdd = ui::AddBarButton(bar, this, U("添加[F2]"), 611);
  btnEdit = ui::AddBarButton(bar, this, U("修改[F3]"), 612);
  btnDel = ui::AddBarButton(bar, this, U("删除[F4]"), 613);
  btnExport = ui::AddBarButton(bar, this, U("导出EXCEL[F5]"), 614);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  auto* findRow = new QHBoxLayout;
  edtFind = new QLineEdit;
  edtFind->setMaxLength(50);
  auto* lbl = new QLabel(U("商品查找："));
  lbl->setBuddy(edtFind);
  findRow->addWidget(lbl);
  findRow->addWidget(edtFind, 1);
  findRow->addWidget(new QLabel(U("（查找内容为商品编号、名称、简码）")));

  DBGridEh1 = new TDataGrid;
  TDataGrid* g = DBGridEh1;
  g->AddColumn("goodsid", U("商品编号"), 90);
  g->AddColumn("goodsname", U("商品名称"), 150);
  g->AddColumn("barcode", U("商品条码"), 110);
  g->AddColumn("unit", U("单位"), 50);
  g->AddColumn("spec", U("规格"), 80).Hidden();
  g->AddColumn("curnum", U("库存数量"), 70);
  g->AddColumn("cintegral", U("兑换积分"), 70);
  g->UpdateColumns();
  g->SetShowRecNo(true);
  g->SetFrozenCols(2);

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(findRow);
  main->addWidget(g, 1);
  resize(720, 480);

  connect(btnAdd, &QPushButton::clicked, this, &TChgGoodsMngFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TChgGoodsMngFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TChgGoodsMngFrm::btnDelClick);
  connect(btnExport, &QPushButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The list is searched again on every change of the find box.
  connect(edtFind, &QLineEdit::textChanged, this, [this](const QString& t) { LoadData(t); });
  connect(g, &TDataGrid::CellDblClick, this, [this](int, int) {
    // The double-click edits only while btnEdit is enabled, so it follows whatever disables that
    // button.
    if (btnEdit->isEnabled()) btnEditClick();
  });
  LoadData(QString());
  ApplyRights(this);
}

int TChgGoodsMngFrm::ShowForm(QWidget* parent) { return Exec<TChgGoodsMngFrm>(parent); }

bool TChgGoodsMngFrm::FormKeyDown(QKeyEvent* e) {
  // F2 to F5 press the matching toolbar button. A key handled here is not passed to the base form.
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnEdit}, {Qt::Key_F4, btnDel}, {Qt::Key_F5, btnExport}}))
    return true;
  return TBaseFrm::FormKeyDown(e);
}

void TChgGoodsMngFrm::LoadData(const QString& text) {
  try {
    DBGridEh1->SetData(cards::SearchGiftArticles(text));
  } catch (const EDbError& e) {
    Error(e.Text(), this);
  }
}

// Tag 0 opens the editor for a new article. The list is passed so the editor can reload it after
// each save.
void TChgGoodsMngFrm::btnAddClick() { Exec<TedtChgGoodsFrm>(this, 0, QString(), this); }

void TChgGoodsMngFrm::btnEditClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  Exec<TedtChgGoodsFrm>(this, 1, DBGridEh1->FieldStr("goodsid"), this);
}

// An article that appears in the redemption log is refused before any question is asked. Declining
// the question or a failed delete returns with the list unchanged.
void TChgGoodsMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("goodsid");
  try {
    if (SqlExists("select goodsid from changegoodslog where goodsid=:gid", {id})) {
      Error(U("此兑换商品已使用不能删除！"), this);
      return;
    }
    if (!msg::Ask(U("确定删除此兑换商品吗?"), false, kTitle, this)) return;
    const QString err = cards::DeleteGiftArticle(id);
    if (!err.isEmpty()) {
      Error(err, this);
      return;
    }
  } catch (const EDbError& e) {
    Error(e.Text(), this);
  }
  // Signals are blocked so clearing the box does not fire textChanged and load the list a second
  // time before the explicit reload.
  edtFind->blockSignals(true);
  edtFind->clear();
  edtFind->blockSignals(false);
  LoadData(QString());
}

// In edit mode (tag 1) the number box is disabled and the stored article is read into the fields.
// A null result leaves the fields empty.
TedtChgGoodsFrm::TedtChgGoodsFrm(QWidget* parent, int tag, const QString& goodsID, TChgGoodsMngFrm* list)
    : TBaseFrm(parent), FGoodsID(goodsID), FList(list) {
  FTag = tag;
  FParentFrm = list;
  setWindowTitle(U("兑换商品编辑"));
  edtGoodsid = new QLineEdit;
  edtGoodsid->setMaxLength(30);
  edtName = new QLineEdit;
  edtName->setMaxLength(50);
  edtBarcode = new QLineEdit;
  edtBarcode->setMaxLength(30);
  edtUnit = new QLineEdit;
  edtUnit->setMaxLength(10);
  cneIntegral = new TNumEdit(nullptr, 0);
  // Points run from 0 up; stock may be negative, within ±100000000.
  cneIntegral->SetRange(0, 100000000);
  cneCurnum = new TNumEdit(nullptr, 0);
  cneCurnum->SetRange(-100000000, 100000000);
  auto* form = new QFormLayout;
  form->addRow(U("商品编号："), edtGoodsid);
  form->addRow(U("商品名称："), edtName);
  form->addRow(U("商品条码："), edtBarcode);
  form->addRow(U("商品单位："), edtUnit);
  form->addRow(U("兑换积分："), cneIntegral);
  form->addRow(U("库存数量："), cneCurnum);
  BitBtn1 = Button(U("保存"));
  BitBtn2 = Button(U("取消"));
  auto* main = new QVBoxLayout(this);
  main->addLayout(form);
  main->addStretch();
  main->addLayout(ui::ButtonRow({BitBtn1, BitBtn2}));
  resize(340, 280);
  // The casts give the braced list a single element type, so the number boxes can join the plain
  // edits.
  for (QLineEdit* e : {static_cast<QLineEdit*>(edtGoodsid), edtName, edtBarcode, edtUnit,
                       static_cast<QLineEdit*>(cneIntegral), static_cast<QLineEdit*>(cneCurnum)})
    OnMyKeyPress(e);
  connect(BitBtn1, &QPushButton::clicked, this, &TedtChgGoodsFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  if (FTag == 1) {
    edtGoodsid->setEnabled(false);
    PResultSet g;
    // An article that cannot be read is not saved over: only 取消 is left.
    if (!ui::TryRead(this, [&] { g = DM().RunSql("select * from changegoodsinfo where goodsid=:gid", {FGoodsID}); }))
      BitBtn1->setEnabled(false);
    if (g) {
      edtGoodsid->setText(g->Str("goodsid"));
      edtName->setText(g->Str("goodsname"));
      edtBarcode->setText(g->Str("barcode"));
      edtUnit->setText(g->Str("unit"));
      cneIntegral->SetValue(g->Int("cintegral"));
      cneCurnum->SetValue(g->Int("curnum"));
    }
  }
}

// When editing, the number saved is FGoodsID, not the disabled box. Both number boxes must hold an
// in-range integer, written into `g`; the first failure shows its range text and stops.
// SaveGiftArticle reports the faulty field through `focus` as "id", "name" or "points".
void TedtChgGoodsFrm::BitBtn1Click() {
  cards::TGiftEdit g;
  g.GoodsID = FTag == 1 ? FGoodsID : edtGoodsid->text();
  g.GoodsName = edtName->text();
  g.Barcode = edtBarcode->text();
  g.Unit = edtUnit->text();
  for (auto [box, out] : {std::pair{cneIntegral, &g.CIntegral}, std::pair{cneCurnum, &g.CurNum}})
    if (!box->IntInRange(out)) {
      Error(box->RangeText(), this);
      box->setFocus();
      return;
    }
  QString focus, err;
  try {
    err = cards::SaveGiftArticle(g, FTag == 0, &focus);
  } catch (const EDbError& e) {
    err = e.Text();
  }
  if (!err.isEmpty()) {
    Error(err, this);
    if (focus == "id") edtGoodsid->setFocus();
    else if (focus == "name") edtName->setFocus();
    else if (focus == "points") cneIntegral->setFocus();
    return;
  }
  // The list is reloaded without a filter even though its find box may still hold text.
  if (FList) FList->LoadData(QString());
  // After an edit the dialog closes. After an add it is reset for the next article.
  if (FTag == 1) {
    msg::Info(U("数据保存完成！"), kTitle, this);
    accept();
    return;
  }
  InitForm(this);
  edtGoodsid->setFocus();
}

// ================================================================ redemption query

PResultSet QueryRedemptions(const QDate& from, const QDate& to, int by, const QString& text) {
  const TDateRange r = DateRange(from, to);
  QString sql =
      "select T1.*,T2.goodsname,T2.unit,T2.spec,T4.opername,T3.ClientName from changegoodslog T1 "
      "join changegoodsinfo T2 on T1.goodsid=T2.goodsid join ClientInfo T3 on T1.ClientID=T3.ClientID "
      "join operinfo T4 on T1.operid=T4.operid where " + DateRangeSql("T1.changedate");
  // The date values come first because DateRangeSql comes first in the SQL. The like values are
  // appended after them in the same order as their placeholders.
  QVariantList v{r.From, r.ToNext};
  const QString p = LikeContains(text.trimmed());
  const QString esc = kLikeEscape;
  // Any `by` other than 1 or 2 adds no text condition, so the typed text is ignored.
  if (by == 1) {
    sql += " and (T3.ClientID like :a" + esc + " or T3.ClientName like :b" + esc + " or T3.jianma like :c" + esc + ")";
    v << p << p << p;
  } else if (by == 2) {
    sql += " and (T2.goodsid like :a" + esc + " or T2.goodsname like :b" + esc + ")";
    v << p << p;
  }
  sql += " order by T1.changedate";
  return DM().RunSql(sql, v);
}

TDhQueryFrm::TDhQueryFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("商品兑换查询"));
  auto* bar = new QHBoxLayout;
  btnExport = ui::AddBarTool(bar, U("导出数据"), 411, 64);
  btnPrint = ui::AddBarTool(bar, U("打印"), 412, 64);
  btnClose = ui::AddBarTool(bar, U("返回系统"), 0, 64);
  bar->addStretch();
  Period = new TPeriodPicker;
  rbAll = new QRadioButton(U("查找全部"));
  rbClient = new QRadioButton(U("按客户查找"));
  rbGoods = new QRadioButton(U("按商品查找"));
  rbAll->setChecked(true);
  edtFind = new QLineEdit;
  edtFind->setMaxLength(50);
  btnQuery = Button(U("查询"));
  auto* f1 = new QHBoxLayout;
  auto* lblDate = new QLabel(U("日期："));
  lblDate->setBuddy(Period->ComboBox());
  f1->addWidget(lblDate);
  f1->addWidget(Period);
  f1->addWidget(rbAll);
  f1->addWidget(rbClient);
  f1->addWidget(rbGoods);
  f1->addStretch();
  auto* f2 = new QHBoxLayout;
  auto* lbl = new QLabel(U("请输入要查询的内容（编号、名称、简码）："));
  lbl->setBuddy(edtFind);
  f2->addWidget(lbl);
  f2->addWidget(edtFind, 1);
  f2->addWidget(btnQuery);

  DBGridEh1 = new TDataGrid;
  TDataGrid* g = DBGridEh1;
  // The changedate footer shows a record count; quantity and points are summed.
  g->AddColumn("changedate", U("兑换时间"), 140).FooterCount(U("合计：0条记录"));
  g->AddColumn("ClientID", U("客户编号"), 80);
  g->AddColumn("ClientName", U("客户名称"), 90);
  g->AddColumn("goodsid", U("商品编号"), 80);
  g->AddColumn("goodsname", U("商品名称"), 120);
  g->AddColumn("unit", U("单位"), 50);
  g->AddColumn("spec", U("规格"), 60).Hidden();
  g->AddColumn("cgnum", U("兑换数量"), 70).FooterSum("0");
  g->AddColumn("cgintegral", U("兑换积分"), 70).FooterSum("0");
  g->AddColumn("opername", U("操作员"), 80);
  g->UpdateColumns();

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(f1);
  main->addLayout(f2);
  main->addWidget(g, 1);
  resize(900, 520);

  connect(btnQuery, &QPushButton::clicked, this, &TDhQueryFrm::QueryData);
  connect(edtFind, &QLineEdit::returnPressed, this, &TDhQueryFrm::QueryData);
  connect(btnExport, &QToolButton::clicked, this, [this] { DBGridEh1->ExportData(this); });
  // Same behaviour as the statistics print: an empty grid prints nothing and any exception gives
  // one generic message.
  connect(btnPrint, &QToolButton::clicked, this, [this] {
    if (DBGridEh1->RowCount() == 0) return;
    try {
      DBGridEh1->PrintPreview(U("商品兑换统计"), Period->FromText(), Period->ToText());
    } catch (...) {
      Error(U("打印出错！"), this);
    }
  });
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  QueryData();
  ApplyRights(this);
}

int TDhQueryFrm::ShowForm(QWidget* parent) { return Exec<TDhQueryFrm>(parent); }

void TDhQueryFrm::QueryData() {
  // Client search wins over article search. With neither checked, `by` is 0 and every redemption
  // in the period is listed.
  const int by = rbClient->isChecked() ? 1 : rbGoods->isChecked() ? 2 : 0;
  try {
    DBGridEh1->SetData(QueryRedemptions(Period->FromDate(), Period->ToDate(), by, edtFind->text()));
  } catch (const EDbError& e) {
    Error(e.Text(), this);
  }
}

// ================================================================ registration

void RegisterCardWindows() {
  // The int argument is ignored by every opener. TChangeCardFrm has no ShowForm, so it is opened
  // through Exec directly.
  RegisterWindow("TMemFillMoneyFrm", [](QWidget* parent, int) { TMemFillMoneyFrm::ShowForm(parent); });
  RegisterWindow("TChangeCardFrm", [](QWidget* parent, int) { Exec<TChangeCardFrm>(parent); });
  RegisterWindow("TFillMoneyFloodFrm", [](QWidget* parent, int) { TFillMoneyFloodFrm::ShowForm(parent); });
  RegisterWindow("TDuiHuanFrm", [](QWidget* parent, int) { TDuiHuanFrm::ShowForm(parent); });
  RegisterWindow("TChgGoodsMngFrm", [](QWidget* parent, int) { TChgGoodsMngFrm::ShowForm(parent); });
  RegisterWindow("TDhQueryFrm", [](QWidget* parent, int) { TDhQueryFrm::ShowForm(parent); });
}
