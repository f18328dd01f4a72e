/*
 * Two dialogs over the client table. TClientMngFrm shows the list through a TLazyList fed by query
 * objects from clients. Typing, the exact-search box, the state filter and the no-sale filter all
 * go through ShowList, which reloads in place when the query is unchanged and tries to keep the
 * selected client. TEditClientInfoFrm adds (flag 0) or edits (flag 1) one client. It checks the
 * fields, writes through clients::InsertClient or UpdateClient, and then clears the parent list's
 * search text and relists it. RegisterClientWindows makes both dialogs openable by name.
 */
#include "client_mng_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "app_errors.h"
#include "data_grid.h"
#include "edits.h"
#include "jianma.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kTitle = QString::fromUtf8(msg::kTitle);
const QColor kPink(250, 163, 237);

void Info(const char* text, QWidget* w) { msg::Info(U(text), kTitle, w); }

QToolButton* Tool(QHBoxLayout* bar, const char* caption, int right) { return ui::AddBarTool(bar, U(caption), right, 64); }
}  // namespace

// ================================================================ client list

TClientMngFrm::TClientMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("客户资料管理"));
  FToday = QDate::currentDate();
  auto* bar = new QHBoxLayout;
  btnAdd = Tool(bar, "添加", 611);
  btnMod = Tool(bar, "修改", 612);
  btnDel = Tool(bar, "删除", 613);
  btnFill = Tool(bar, "充值", 402);
  btnChangeCard = Tool(bar, "换卡", 617);
  btnFilter = Tool(bar, "状态过滤", 0);
  btnPrint = Tool(bar, "打印", 615);
  btnExport = Tool(bar, "导出EXCEL", 614);
  btnClose = Tool(bar, "关闭", 0);
  bar->addStretch();

  FilterMenu = new QMenu(this);
  // Each state text is captured by value, so each action filters by its own state.
  for (const char* s : {"所有", "正常", "挂失", "禁用", "失效"}) {
    const QString state = U(s);
    FilterMenu->addAction(state, this, [this, state] { FilterState(state); });
  }
  FilterMenu->addAction(U("最近无消费"), this, &TClientMngFrm::NoSaleClick);
  btnFilter->setMenu(FilterMenu);
  btnFilter->setPopupMode(QToolButton::InstantPopup);

  ExportMenu = new QMenu(this);
  ExportMenu->addAction(U("导出所有移动电话"), this, [this] { ExportMobiles(clients::TMobileExport::All); });
  QMenu* birthday = ExportMenu->addMenu(U("导出今天生日会员移动电话"));
  birthday->addAction(U("阳历生日"), this, [this] { ExportMobiles(clients::TMobileExport::SolarBirthday); });
  birthday->addAction(U("农历生日"), this, [this] { ExportMobiles(clients::TMobileExport::LunarBirthday); });
  birthday->addAction(U("所有"), this, [this] { ExportMobiles(clients::TMobileExport::AnyBirthday); });
  ExportMenu->addAction(U("导出所有数据"), this, &TClientMngFrm::ExportAllData);
  btnExport->setMenu(ExportMenu);
  // A click on the button itself exports the grid through btnExportClick; the arrow opens the menu
  // of mobile and full exports.
  btnExport->setPopupMode(QToolButton::MenuButtonPopup);
  btnExport->setToolTip(U("导出列表"));

  auto* findRow = new QHBoxLayout;
  auto* lbl = new QLabel(U("请输入要查询内容（编号、名称、简码、电话、移动电话、地址、备注）："));
  edtFind = new QLineEdit;
  edtFind->setMaxLength(100);
  lbl->setBuddy(edtFind);
  cbExact = new QCheckBox(U("精确查询"));
  btnFind = new QPushButton(U("查询"));
  btnFind->setAutoDefault(false);
  findRow->addWidget(lbl);
  findRow->addWidget(edtFind, 1);
  findRow->addWidget(cbExact);
  findRow->addWidget(btnFind);

  DBGridEh1 = new TDataGrid;
  TDataGrid* g = DBGridEh1;
  g->AddColumn("ClientID", U("客户编号"), 90).FooterCount(U("共：0个记录"));
  g->AddColumn("ClientName", U("客户姓名"), 90);
  g->AddColumn("Sex", U("性别"), 40);
  g->AddColumn("Birthday", U("出生日期"), 85);
  g->AddColumn("BirthdayType", U("生日类型"), 60);
  g->AddColumn("LevelName", U("客户级别"), 80);
  g->AddColumn("Tel", U("电话"), 100);
  g->AddColumn("Mobile", U("移动电话"), 100);
  g->AddColumn("CRebate", U("指定折扣"), 60).Format("0.00");
  g->AddColumn("State", U("状态"), 50);
  // The footer sums the balance over the listed rows.
  g->AddColumn("Balance", U("卡内余额"), 80).Format(U("0.00")).FooterSum();
  g->AddColumn("Integral", U("当前积分"), 70);
  g->AddColumn("CardType", U("证件类型"), 70);
  g->AddColumn("CardID", U("证件号码"), 140);
  g->AddColumn("Address", U("联系地址"), 160);
  g->AddColumn("RegDate", U("加入日期"), 85);
  g->AddColumn("Remark", U("备注信息"), 160);
  g->UpdateColumns();
  g->SetFrozenCols(3);
  // Any row whose State is not "正常" is painted pink.
  g->SetRowStyle([](const TMemTable& t, int row, QColor*, QColor* bg) {
    if (t.Str(row, "State") != QString::fromUtf8("正常")) *bg = kPink;
  });

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(findRow);
  main->addWidget(g, 1);
  resize(1000, 600);

  connect(btnAdd, &QToolButton::clicked, this, &TClientMngFrm::btnAddClick);
  connect(btnMod, &QToolButton::clicked, this, &TClientMngFrm::btnModClick);
  connect(btnDel, &QToolButton::clicked, this, &TClientMngFrm::btnDelClick);
  connect(btnFill, &QToolButton::clicked, this, &TClientMngFrm::btnFillClick);
  connect(btnChangeCard, &QToolButton::clicked, this, &TClientMngFrm::btnChangeCardClick);
  connect(btnPrint, &QToolButton::clicked, this, &TClientMngFrm::btnPrintClick);
  connect(btnExport, &QToolButton::clicked, this, &TClientMngFrm::btnExportClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // Every edit of the box queries again with the trimmed text, so the list follows the typing.
  connect(edtFind, &QLineEdit::textChanged, this, [this] { QData(edtFind->text().trimmed()); });
  connect(edtFind, &QLineEdit::returnPressed, this, [this] { QData(edtFind->text().trimmed()); });
  connect(btnFind, &QPushButton::clicked, this, [this] { QData(edtFind->text().trimmed()); });
  // Double-click edits only while the 修改 button is enabled.
  connect(g, &TDataGrid::CellDblClick, this, [this](int, int) {
    if (btnMod->isEnabled()) btnModClick();
  });
  // The filter lets Up and Down in the find box move the grid's row.
  edtFind->installEventFilter(this);

  list_ = new TLazyList(g, this);
  // Empty text with exact search off lists every client.
  QData(QString());
  ApplyRights(this);
  edtFind->setFocus();
}

int TClientMngFrm::ShowFrm(QWidget* parent) {
  TClientMngFrm f(parent);
  return ui::ExecModal(&f);
}

bool TClientMngFrm::eventFilter(QObject* o, QEvent* e) {
  if (o == edtFind && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      TDataGrid* g = DBGridEh1;
      if (g->RowCount() > 0) {
        const int v = g->ViewRowOf(g->CurrentRow());
        // Moves in view order, clamped to the visible rows. With no current row (v < 0) it goes to
        // the first row; Up on row 0 stays on 0.
        const int to = std::clamp(v < 0 ? 0 : v + (key == Qt::Key_Up ? -1 : 1), 0, g->RowCount() - 1);
        g->SetCurrentRow(g->DataRowOf(to));
      }
      // The arrow key is swallowed even when the grid is empty, so the line edit never sees it.
      return true;
    }
  }
  return TBaseFrm::eventFilter(o, e);
}

void TClientMngFrm::SelectID(const QString& id) {
  TDataGrid* g = DBGridEh1;
  if (!id.isEmpty()) {
    // Only the rows read so far: finding a client far down would read them all.
    const TMemTable* t = g->DataSet();
    const int col = t->FieldIndex("ClientID");
    for (int r = 0; col >= 0 && r < t->RecordCount(); ++r)
      if (t->IsRowLoaded(r) && t->Value(r, col).toString() == id) {
        // The client is loaded but hidden from the view, so the selection falls back to the first
        // visible row.
        if (g->ViewRowOf(r) < 0) break;
        g->SetCurrentRow(r);
        return;
      }
  }
  if (g->RowCount() > 0) g->SetCurrentRow(g->DataRowOf(0));
}

void TClientMngFrm::ShowList(const clients::TClientQuery& q, const QString& keepID) {
  TDataGrid* g = DBGridEh1;
  // The same list again (after an edit): the user stays where he was.
  if (list_->Active() && list_->Query().select == q.select && list_->Query().params == q.params) {
    // The list keeps what it showed.
    if (!ui::TryRead(this, [this] { list_->Reload(); })) return;
    // Selects again only when the reload moved the current row off the client that was selected.
    if (g->FieldStr("ClientID") != keepID) SelectID(keepID);
    return;
  }
  TListQuery lq;
  lq.select = q.select;
  lq.params = q.params;
  lq.order = "T1.rowid";
  lq.key = "ClientID";
  if (q.walked) {
    lq.walkKey = "T1.rowid";
    lq.walkTable = "ClientInfo";
    lq.walkColumn = "rowid";
  }
  lq.sums = QStringList{"Balance"};
  lq.tables = QStringList{"ClientInfo", "LevelInfo"};
  if (!ui::TryRead(this, [&] { list_->Show(lq); })) return;
  SelectID(keepID);
}

void TClientMngFrm::QData(const QString& text) {
  const bool exact = cbExact->isChecked();
  // Empty text lists everyone only while exact search is off. With it ticked, even empty text goes
  // to the search query.
  ShowList(text.isEmpty() && !exact ? clients::AllClientsQuery() : clients::SearchClientsQuery(text, exact),
           DBGridEh1->FieldStr("ClientID"));
}

void TClientMngFrm::FilterState(const QString& state) {
  // "所有" lists every client, also with exact search ticked.
  ShowList(state == U("所有") ? clients::AllClientsQuery() : clients::ClientsInStateQuery(state),
           DBGridEh1->FieldStr("ClientID"));
}

void TClientMngFrm::FilterNoSale(int days) {
  // The no-sale period is counted back from the date the window was opened (FToday), not from the
  // current date.
  ShowList(clients::ClientsWithoutSalesQuery(days, FToday), DBGridEh1->FieldStr("ClientID"));
}

void TClientMngFrm::NoSaleClick() {
  IniFile& ini = SysSet().Ini();
  QInputDialog dlg(this);
  dlg.setWindowTitle(U("最近无消费"));
  dlg.setLabelText(U("列出最近多少天内没有消费的客户（天）："));
  dlg.setInputMode(QInputDialog::IntInput);
  dlg.setIntRange(1, 3650);
  // A stored value outside 1..3650 is clamped into the dialog's range before it is shown.
  dlg.setIntValue(std::clamp(ini.ReadInteger("setup", "nosaledays", clients::kNoSaleDays), 1, 3650));
  if (ui::ExecModal(&dlg) != QDialog::Accepted) return;
  const int days = dlg.intValue();
  // The setting is written back only when the chosen days differ from what is stored.
  if (days != ini.ReadInteger("setup", "nosaledays", clients::kNoSaleDays)) {
    ini.WriteInteger("setup", "nosaledays", days);
    ini.Save();
  }
  FilterNoSale(days);
}

void TClientMngFrm::btnAddClick() {
  // Flag 0 opens the editor in add mode, with this list as the parent that is relisted after each
  // save.
  TEditClientInfoFrm::ShowFrm(0, QString(), this, this);
}

void TClientMngFrm::btnModClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  TEditClientInfoFrm::ShowFrm(1, DBGridEh1->FieldStr("ClientID"), this, this);
}

void TClientMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("ClientID");
  // Refusals are checked before asking, so the user is not asked to confirm a deletion that cannot
  // happen.
  const QString refusal = clients::DeleteRefusal(id);
  if (!refusal.isEmpty()) {
    msg::Warn(refusal, kTitle, this);
    return;
  }
  if (!msg::Ask(U("是否确定删除？"), false, kTitle, this)) return;
  const QString late = clients::DeleteClient(id);  // the guards once more, in the deleting transaction
  if (!late.isEmpty()) {
    msg::Warn(late, kTitle, this);
    return;
  }
  // The box is cleared with signals blocked, so textChanged does not fire and the list is queried
  // once, with every client.
  edtFind->blockSignals(true);
  edtFind->clear();
  edtFind->blockSignals(false);
  QData(QString());
}

void TClientMngFrm::btnFillClick() {
  OpenWindow("TMemFillMoneyFrm", this, 0, 402);
  // Queries the list again after the opened window returns, so balance or card changes made there
  // show up.
  QData(edtFind->text().trimmed());
}

void TClientMngFrm::btnChangeCardClick() {
  OpenWindow("TChangeCardFrm", this, 0, 617);
  QData(edtFind->text().trimmed());
}

void TClientMngFrm::btnPrintClick() {
  try {
    DBGridEh1->PrintPreview(U("客户资料信息"));
  } catch (...) {
    Info("打印出错！", this);
  }
}

void TClientMngFrm::btnExportClick() { DBGridEh1->ExportData(this); }

void TClientMngFrm::ExportMobiles(clients::TMobileExport kind) {
  // An empty grid exports nothing. The rows themselves come from MobileExportRows for this kind
  // and FToday, not from the grid.
  if (DBGridEh1->RowCount() == 0) return;
  const PResultSet rows = clients::MobileExportRows(kind, FToday);
  if (!rows) {
    Info("没有数据可导出！", this);
    return;
  }
  QFileDialog dlg(this, U("导出移动电话"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter("*.txt");
  dlg.setDefaultSuffix("txt");
  if (ui::ExecModal(&dlg) != QDialog::Accepted) return;
  const QStringList files = dlg.selectedFiles();
  // A cancelled or empty file name writes nothing.
  if (files.isEmpty() || files.first().isEmpty()) return;
  QString error;
  if (!clients::WriteExportFile(files.first(), clients::MobileExportBytes(rows), &error))
    msg::Error(U("导出数据失败：") + error, kTitle, this);
}

void TClientMngFrm::ExportAllData() {
  if (DBGridEh1->RowCount() == 0) return;
  // Every client with every column of the list, whatever the list shows now.
  TDataGrid all;
  for (int c = 0; c < DBGridEh1->ColumnCount(); ++c) {
    const TGridColumn& col = DBGridEh1->Column(c);
    // The columns are copied with titles, widths, formats and footers, so the export looks like
    // the grid.
    TGridColumn& copy = all.AddColumn(col.field, col.title, col.width);
    copy.format = col.format;
    copy.footer = col.footer;
    copy.footerText = col.footerText;
  }
  all.UpdateColumns();
  // Filled from SearchClients with empty, non-exact text rather than from the grid's current
  // query.
  all.SetData(clients::SearchClients(QString(), false));
  all.ExportData(this);
}

// ================================================================ client editor

TEditClientInfoFrm::TEditClientInfoFrm(int flag, const QString& clientID, QWidget* parentFrm, QWidget* owner)
    : TBaseFrm(owner), FClientID(clientID), parentFrm_(parentFrm) {
  // 0 adds a client, 1 edits FClientID.
  FTag = flag;
  FParentFrm = parentFrm;
  setWindowTitle(U("客户资料编辑"));

  txtClientID = new QLineEdit;
  txtClientID->setMaxLength(30);
  txtClient = new QLineEdit;
  txtClient->setMaxLength(50);
  txtJM = new QLineEdit;
  txtJM->setMaxLength(50);
  cbLevel = new QComboBox;
  cbState = new QComboBox;
  cbState->addItems({U("正常"), U("挂失"), U("禁用")});
  cneRebate = new TNumEdit(nullptr, 2);
  cneRebate->SetRange(0, 1);
  cneRebate->SetValue(1);
  cneIntegral = new TNumEdit(nullptr, 0);
  cneIntegral->SetRange(-clients::kMaxPoints, clients::kMaxPoints);
  aceBalance = new TCurrencyEdit;
  // A new client's opening balance may be up to 99999999.9999 and never negative.
  aceBalance->SetRange(0, 99999999.9999);
  cbUsePrice = new QComboBox;
  cbUsePrice->addItems({U("售价1"), U("售价2"), U("售价3"), U("售价4")});
  txtPSW = new QLineEdit;
  txtPSWConfirm = new QLineEdit;
  for (QLineEdit* e : {txtPSW, txtPSWConfirm}) {
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(64);
  }
  dtpRegDate = new QDateEdit(QDate::currentDate());
  dtpRegDate->setDisplayFormat("yyyy-MM-dd");
  dtpRegDate->setCalendarPopup(true);
  cbSex = new QComboBox;
  // The blank first entry stands for no sex and no birthday type.
  cbSex->addItems({QString(), U("男"), U("女")});
  cbBirthdayType = new QComboBox;
  cbBirthdayType->addItems({QString(), U(clients::kSolar), U(clients::kLunar)});

  chkBirthday = new QCheckBox;
  dtpBirthday = new QDateEdit(QDate(1990, 1, 1));
  dtpBirthday->setDisplayFormat("yyyy-MM-dd");
  dtpBirthday->setCalendarPopup(true);
  // The range matches the lunar year box (1900–2100), so both pages accept the same years.
  dtpBirthday->setDateRange(QDate(1900, 1, 1), QDate(2100, 12, 31));
  spnLunarYear = new QSpinBox;
  spnLunarYear->setRange(1900, 2100);
  spnLunarYear->setValue(1990);
  cbLunarMonth = new QComboBox;
  for (const char* m : {"正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "冬月", "腊月"})
    cbLunarMonth->addItem(U(m));
  cbLunarDay = new QComboBox;
  const char* const tens[] = {"初", "十", "廿", "三"};
  const char* const ones[] = {"十", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  for (int d = 1; d <= 30; ++d) {
    // The day name is tens[d/10] + ones[d%10], e.g. 15 gives "十五". Days 10, 20 and 30 are written
    // out because the pattern would give "十十" and "廿十" for the first two. Item index = day − 1.
    QString t = d == 10 ? U("初十") : d == 20 ? U("二十") : d == 30 ? U("三十") : U(tens[d / 10]) + U(ones[d % 10]);
    cbLunarDay->addItem(t);
  }
  auto* lunar = new QWidget;
  auto* ll = new QHBoxLayout(lunar);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->addWidget(spnLunarYear);
  ll->addWidget(new QLabel(U("年")));
  ll->addWidget(cbLunarMonth);
  ll->addWidget(cbLunarDay);
  stkBirthday = new QStackedWidget;
  // Page 0 is the solar date and page 1 the lunar year, month and day; BirthdayTypeChanged picks
  // the page.
  stkBirthday->addWidget(dtpBirthday);
  stkBirthday->addWidget(lunar);
  auto* bdRow = new QWidget;
  auto* bl = new QHBoxLayout(bdRow);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->addWidget(chkBirthday);
  bl->addWidget(stkBirthday, 1);

  txtTel = new QLineEdit;
  txtMobile = new QLineEdit;
  txtAddress = new QLineEdit;
  for (QLineEdit* e : {txtTel, txtMobile}) e->setMaxLength(30);
  txtAddress->setMaxLength(100);
  cbCardType = new QComboBox;
  cbCardType->setEditable(true);
  cbCardType->addItems({U("身份证"), U("学生证"), U("驾驶证"), U("军官证")});
  txtCardID = new QLineEdit;
  txtCardID->setMaxLength(30);
  memRemark = new QPlainTextEdit;
  memRemark->setFixedHeight(60);
  cbkUpdate = new QCheckBox(U("根据积分自动升级"));

  auto* left = new QFormLayout;
  left->addRow(U("客户编号："), txtClientID);
  left->addRow(U("客户姓名："), txtClient);
  left->addRow(U("客户简码："), txtJM);
  left->addRow(U("客户级别："), cbLevel);
  left->addRow(U("客户状态："), cbState);
  left->addRow(U("指定折扣："), cneRebate);
  left->addRow(U("客户积分："), cneIntegral);
  left->addRow(U("当前余额："), aceBalance);
  left->addRow(U("使用价格："), cbUsePrice);
  left->addRow(U("客户密码："), txtPSW);
  left->addRow(U("密码确认："), txtPSWConfirm);
  auto* right = new QFormLayout;
  right->addRow(U("登记日期："), dtpRegDate);
  right->addRow(U("性    别："), cbSex);
  right->addRow(U("生日类型："), cbBirthdayType);
  right->addRow(U("出生日期："), bdRow);
  right->addRow(U("联系电话："), txtTel);
  right->addRow(U("移动电话："), txtMobile);
  right->addRow(U("联系地址："), txtAddress);
  right->addRow(U("证件类型："), cbCardType);
  right->addRow(U("证件编号："), txtCardID);
  right->addRow(U("备注信息："), memRemark);
  right->addRow(QString(), cbkUpdate);

  btnSave = new QPushButton(U("保存"));
  btnCancel = new QPushButton(U("取消"));
  auto* buttons = ui::ButtonRow({btnSave, btnCancel});
  auto* cols = new QHBoxLayout;
  cols->addLayout(left);
  cols->addSpacing(16);
  cols->addLayout(right);
  auto* main = new QVBoxLayout(this);
  main->addLayout(cols);
  main->addLayout(buttons);

  for (QWidget* w : std::initializer_list<QWidget*>{txtClientID, txtClient, txtJM, cneRebate, cneIntegral, aceBalance,
                                                    txtPSW, txtPSWConfirm, txtTel, txtMobile, txtAddress, txtCardID})
    OnMyKeyPress(w);
  connect(btnSave, &QPushButton::clicked, this, &TEditClientInfoFrm::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cbBirthdayType, &QComboBox::currentIndexChanged, this, &TEditClientInfoFrm::BirthdayTypeChanged);
  connect(chkBirthday, &QCheckBox::toggled, stkBirthday, &QWidget::setEnabled);
  // setChecked(false) on an already unchecked box emits no toggled signal, so the stack is
  // disabled directly as well.
  chkBirthday->setChecked(false);
  stkBirthday->setEnabled(false);
  // While adding, the initials follow the name; while editing they are typed.
  connect(txtClient, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (FTag == 0) txtJM->setText(MakeJianMa(t.trimmed()));
  });

  // A client that cannot be read is not saved over: only 取消 is left.
  if (!ui::TryRead(this, [this] {
        LoadLevels();
        if (FTag == 1) LoadClient();
      }))
    btnSave->setEnabled(false);
  // When editing, the ID is fixed and the balance cannot be typed; the balance is saved only for a
  // new client.
  if (FTag == 1) {
    txtClientID->setReadOnly(true);
    aceBalance->setEnabled(false);
  }
}

int TEditClientInfoFrm::ShowFrm(int flag, const QString& clientID, QWidget* parentFrm, QWidget* owner) {
  // Without an owner, the parent list owns the dialog.
  TEditClientInfoFrm f(flag, clientID, parentFrm, owner ? owner : parentFrm);
  return ui::ExecModal(&f);
}

void TEditClientInfoFrm::LoadLevels() {
  cbLevel->clear();
  // Each level's LevelID is kept as item data, and the first level is preselected for a new
  // client.
  for (const clients::TLevelItem& l : clients::LevelsByThreshold()) cbLevel->addItem(l.LevelName, l.LevelID);
  if (cbLevel->count() > 0) cbLevel->setCurrentIndex(0);
}

void TEditClientInfoFrm::BirthdayTypeChanged() {
  stkBirthday->setCurrentIndex(cbBirthdayType->currentText() == U(clients::kLunar) ? 1 : 0);
}

void TEditClientInfoFrm::SetBirthday(const QString& type, const QString& text) {
  int y = 0, m = 0, d = 0;
  // A birthday text that does not split leaves the box unchecked and the pickers disabled.
  const bool has = clients::SplitBirthday(text, &y, &m, &d);
  chkBirthday->setChecked(has);
  stkBirthday->setEnabled(has);
  if (!has) return;
  if (type == U(clients::kLunar)) {
    spnLunarYear->setValue(y);
    cbLunarMonth->setCurrentIndex(m - 1);
    // The lunar day is capped at 30 because the day combo has only 30 entries.
    cbLunarDay->setCurrentIndex(std::min(d, 30) - 1);
  } else {
    const QDate date(y, m, d);
    if (date.isValid()) dtpBirthday->setDate(date);
    else chkBirthday->setChecked(false);  // not a date: shown as no birthday
  }
}

void TEditClientInfoFrm::LoadClient() {
  if (!clients::LoadClient(FClientID, &loaded_)) return;
  const clients::TClientRec& c = loaded_;
  txtClientID->setText(c.ClientID);
  txtClient->setText(c.ClientName);
  txtJM->setText(c.JianMa);
  // A LevelID not in the list gives index −1, so no level is shown. Saving then keeps the stored
  // LevelID.
  const int level = cbLevel->findData(c.LevelID, Qt::UserRole, Qt::MatchFixedString);
  cbLevel->setCurrentIndex(level);
  // A stored text missing from the combo falls back to the first entry.
  cbState->setCurrentIndex(std::max(0, cbState->findText(c.State)));
  if (c.IsDef) cbState->setEnabled(false);  // the counter's walk-in client stays "正常"
  cneRebate->SetValue(c.CRebate);
  cneIntegral->SetValue(c.Integral);
  aceBalance->SetValue(c.Balance);
  cbUsePrice->setCurrentIndex(std::max(0, cbUsePrice->findText(c.UsedPrice)));
  // The stored password is never shown: both boxes stay empty, and leaving
  // them empty keeps it.
  txtPSW->clear();
  txtPSWConfirm->clear();
  const QDate reg = QDate::fromString(c.RegDate, "yyyy-MM-dd");
  if (reg.isValid()) dtpRegDate->setDate(reg);
  cbSex->setCurrentIndex(std::max(0, cbSex->findText(c.Sex)));
  cbBirthdayType->setCurrentIndex(std::max(0, cbBirthdayType->findText(c.BirthdayType)));
  // The page is switched before SetBirthday, so the date lands on the page that is shown.
  BirthdayTypeChanged();
  SetBirthday(c.BirthdayType, c.Birthday);
  txtTel->setText(c.Tel);
  txtMobile->setText(c.Mobile);
  txtAddress->setText(c.Address);
  cbCardType->setCurrentText(c.CardType);
  txtCardID->setText(c.CardID);
  memRemark->setPlainText(c.Remark);
  cbkUpdate->setChecked(c.AutoUpdate);
}

// After an add the dialog stays open: the fields go back to their defaults for the next client.
void TEditClientInfoFrm::ClearForNext() {
  InitForm(this);
  cneRebate->SetValue(1);
  cneIntegral->SetValue(0);
  aceBalance->SetValue(Money());
  if (cbLevel->count() > 0) cbLevel->setCurrentIndex(0);
  cbState->setCurrentIndex(0);
  cbUsePrice->setCurrentIndex(0);
  cbSex->setCurrentIndex(0);
  cbBirthdayType->setCurrentIndex(0);
  chkBirthday->setChecked(false);
  cbCardType->setCurrentText(QString());
  cbkUpdate->setChecked(false);
  dtpRegDate->setDate(QDate::currentDate());
  txtClientID->setFocus();
}

void TEditClientInfoFrm::btnSaveClick() {
  const QString id = txtClientID->text().trimmed();
  const QString name = txtClient->text().trimmed();
  // refuse returns void, so each check can end the save with "return refuse(...)" and leave focus
  // on the bad field.
  auto refuse = [this](const char* text, QWidget* focus) {
    msg::Info(U(text), kTitle, this);
    focus->setFocus();
  };
  if (id.isEmpty()) return refuse("请填写客户编号！", txtClientID);
  if (name.isEmpty()) return refuse("请填写客户姓名！", txtClient);
  if (FTag == 0) {
    // A duplicate ID is refused outright; a duplicate name only asks whether to continue.
    if (clients::ClientIDExists(id)) return refuse("客户编号已存在，请更换编号！", txtClientID);
    if (clients::ClientNameExists(name) && !msg::Ask(U("客户姓名出现重名，是否继续？"), true, kTitle, this)) {
      txtClient->setFocus();
      return;
    }
  }
  // The password boxes are compared untrimmed, exactly as typed.
  if (txtPSW->text() != txtPSWConfirm->text()) return refuse("填写密码不一致！", txtPSW);

  clients::TClientRec c;
  if (!clients::ParseRebate(cneRebate->text(), &c.CRebate)) return refuse("指定折扣请输入0到1之间的数字！", cneRebate);
  if (!clients::ParsePoints(cneIntegral->text(), &c.Integral))
    return refuse("客户积分请输入-99999999到99999999之间的整数！", cneIntegral);
  // The balance is parsed only for a new client; an edit never writes it from here.
  if (FTag == 0 && !clients::ParseBalance(aceBalance->text(), &c.Balance))
    return refuse("当前余额请输入0到99999999之间的金额！", aceBalance);
  // A level is required only when adding; an edit can fall back to the stored one.
  if (FTag == 0 && cbLevel->currentIndex() < 0) return refuse("请先设置客户级别！", cbLevel);
  c.BirthdayType = cbBirthdayType->currentText();
  if (chkBirthday->isChecked()) {
    const bool lunar = c.BirthdayType == U(clients::kLunar);
    const QDate d = dtpBirthday->date();
    // The lunar birthday takes the month and day from the combo indexes + 1; the solar one takes
    // the date edit.
    const bool ok = lunar ? clients::MakeBirthday(c.BirthdayType, spnLunarYear->value(),
                                                  cbLunarMonth->currentIndex() + 1, cbLunarDay->currentIndex() + 1,
                                                  &c.Birthday)
                          : clients::MakeBirthday(c.BirthdayType, d.year(), d.month(), d.day(), &c.Birthday);
    if (!ok) return refuse("出生日期不正确！", chkBirthday);
  }

  c.ClientID = id;
  c.ClientName = name;
  c.JianMa = txtJM->text().trimmed();
  c.Sex = cbSex->currentText();
  c.LevelID = cbLevel->currentIndex() >= 0 ? cbLevel->currentData().toString() : loaded_.LevelID;
  c.Tel = txtTel->text().trimmed();
  c.Mobile = txtMobile->text().trimmed();
  c.Address = txtAddress->text().trimmed();
  c.RegDate = DateText(dtpRegDate->date());
  // On edit, an empty password is passed with false as the last argument of UpdateClient, so the
  // stored password is kept.
  c.Password = txtPSW->text();
  c.CardType = cbCardType->currentText().trimmed();
  c.CardID = txtCardID->text().trimmed();
  c.Remark = memRemark->toPlainText().trimmed();
  c.State = cbState->currentText();
  c.UsedPrice = cbUsePrice->currentText();
  c.AutoUpdate = cbkUpdate->isChecked();
  try {
    if (FTag == 0) clients::InsertClient(c);
    else clients::UpdateClient(c, loaded_, !txtPSW->text().isEmpty());
  } catch (const EDbError& e) {
    // A database error is shown and the dialog stays open with what was typed.
    msg::Error(e.Text(), kTitle, this);
    return;
  }
  if (OnSaved) OnSaved(id);
  // Only a client list as parent is reset and relisted, silently, with every client.
  if (auto* list = qobject_cast<TClientMngFrm*>(parentFrm_)) {
    list->edtFind->blockSignals(true);
    list->edtFind->clear();
    list->edtFind->blockSignals(false);
    list->QData(QString());
  }
  // Editing closes the dialog; adding clears the form for the next client.
  if (FTag == 1) {
    accept();
    return;
  }
  ClearForNext();
}

// ================================================================ registration

void RegisterClientWindows() {
  RegisterWindow("TClientMngFrm", [](QWidget* parent, int) { TClientMngFrm::ShowFrm(parent); });
  RegisterWindow("TEditClientInfoFrm", [](QWidget* parent, int mode) {
    // Mode 1 opens the editor in edit mode and any other mode in add mode; no client ID and no
    // parent list are passed.
    TEditClientInfoFrm::ShowFrm(mode == 1 ? 1 : 0, QString(), nullptr, parent);
  });
}
