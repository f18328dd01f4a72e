/*
 * Builds the four-tab settings dialog (switches and points, printing, backup, database connection)
 * and the dialog for the front desk's hot keys. Most check boxes come from the Switch tables,
 * where each row ties a key in checks to a bool member of TSysSetCls, so FormShow and BtnSaveClick
 * copy them with the same loops in opposite directions. FormShow reloads every control from
 * SysSet() and the ini's database section whenever the program shows the dialog; BtnSaveClick
 * writes them back, rewrites the database section by the engine chosen and saves the settings
 * file. The hot-key dialog gives each action one THotKeyEdit whose Allow check refuses a key
 * another edit already shows.
 */
#include "sys_set_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "msg.h"
#include "pg_admin.h"
#include "report.h"
#include "report_design_frm.h"
#include "sys_set.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// One switch: its key in checks, its caption, and a pointer to the TSysSetCls member it mirrors.
struct Switch {
  const char* key;
  const char* caption;
  bool TSysSetCls::*field;
};
// Placed two per row in table order; a new row here gets its box, its load and its save with no
// other change.
const Switch kBaseSwitches[] = {
    {"bZearSale", "允许零库存销售", &TSysSetCls::FbZearSale},
    {"bReckonOffers", "允许结帐优惠", &TSysSetCls::FbReckonOffers},
    {"bDebts", "允许欠款销售", &TSysSetCls::FbDebts},
    {"bGift", "启用商品赠送功能", &TSysSetCls::FbGift},
    {"bGiftTips", "赠送商品时显示提示框", &TSysSetCls::FbGiftTips},
    {"bModRebate", "允许修改销售折扣", &TSysSetCls::FbModRebate},
    {"bModPrice", "允许修改销售价格", &TSysSetCls::FbModPrice},
    {"bReckonPrint", "结帐后打印单据", &TSysSetCls::FbReckonPrint},
    {"bBirthdayTips", "启用生日提醒", &TSysSetCls::FbBirthdayTips},
    {"bSmallDspName", "小票显示操作员名称", &TSysSetCls::FbSmallDspName},
    {"bSmallDspCltName", "小票显示客户名称", &TSysSetCls::FbSmallDspCltName},
    {"bFrontDefClt", "前台营业默认为查找客户", &TSysSetCls::FbFrontDefClt},
    {"bChangeToPrepaid", "启用找零转预付功能", &TSysSetCls::FbChangeToPrepaid},
    {"bHeadDspFullScr", "前台营业全屏显示", &TSysSetCls::FbHeadDspFullScr},
    {"bgoodsaction", "启用商品促销功能", &TSysSetCls::FbGoodsAction},
    {"bCltConfirmFind", "前台使用客户编号精确查询", &TSysSetCls::FbCltConfirmFind},
    {"bautobarcode", "商品条码自动生成", &TSysSetCls::FbAutoBarCode},
};
const Switch kPointSwitches[] = {
    {"bConsumptionPoints", "启用消费积分功能", &TSysSetCls::FbConsumptionPoints},
    {"bBirthdayDouble", "生日当天消费双倍积分", &TSysSetCls::FbBirthdayDouble},
};
// Placed one by one in the drawer group by index 0 and 1, so the order of these two rows matters.
const Switch kBoxSwitches[] = {
    {"UseMoneyBox", "启用钱箱", &TSysSetCls::FUseMoneyBox},
    {"ReckonOpenBox", "前台结帐时打开钱箱", &TSysSetCls::FReckonOpenBox},
};
}  // namespace

TSysSetFrm::TSysSetFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("系统设置（个别设置需要重新启动软件后生效）"));
  PageControl1 = new QTabWidget(this);

  // Page 1: switches and points.
  auto* page1 = new QWidget;
  auto* p1 = new QVBoxLayout(page1);
  auto* gBase = new QGroupBox(U("基础设置"));
  auto* gl = new QGridLayout(gBase);
  int n = 0;
  for (const Switch& s : kBaseSwitches) {
    auto* cb = new QCheckBox(U(s.caption));
    checks.insert(s.key, cb);
    // Worked: the 17 base switches fill rows 0 to 8 in two columns (row n/2, column n%2), the last
    // one alone in row 8.
    gl->addWidget(cb, n / 2, n % 2);
    ++n;
  }
  seMoneyDecimal = new QSpinBox;
  seMoneyDecimal->setRange(0, 2);
  auto* md = new QHBoxLayout;
  md->addWidget(new QLabel(U("金额小数位")));
  md->addWidget(seMoneyDecimal);
  md->addStretch();
  // After the loop n is 17, so the decimals row goes to 17/2+1 = 9, spanning both columns.
  gl->addLayout(md, n / 2 + 1, 0, 1, 2);
  p1->addWidget(gBase);

  auto* gPoints = new QGroupBox(U("积分设置"));
  auto* pl = new QGridLayout(gPoints);
  n = 0;
  for (const Switch& s : kPointSwitches) {
    auto* cb = new QCheckBox(U(s.caption));
    checks.insert(s.key, cb);
    pl->addWidget(cb, 0, n++);
  }
  seOneNMoney = new QDoubleSpinBox;
  seOneNMoney->setDecimals(0);
  // Whole yuan from 1 upward: the box cannot give 0 yuan per point.
  seOneNMoney->setRange(1, 1000000);
  seBeginMoney = new QDoubleSpinBox;
  seBeginMoney->setDecimals(2);
  seBeginMoney->setRange(0, 100000000);
  auto* r1 = new QHBoxLayout;
  r1->addWidget(new QLabel(U("每消费")));
  r1->addWidget(seOneNMoney);
  r1->addWidget(new QLabel(U("元积一分")));
  r1->addStretch();
  auto* r2 = new QHBoxLayout;
  r2->addWidget(new QLabel(U("累计消费")));
  r2->addWidget(seBeginMoney);
  r2->addWidget(new QLabel(U("元开始积分")));
  r2->addStretch();
  pl->addLayout(r1, 1, 0, 1, 2);
  pl->addLayout(r2, 2, 0, 1, 2);
  p1->addWidget(gPoints);
  p1->addStretch();
  PageControl1->addTab(page1, U("系统参数设置"));

  // Page 2: printers, receipt, drawer.
  auto* page2 = new QWidget;
  auto* p2 = new QVBoxLayout(page2);
  auto* fPrint = new QFormLayout;
  cbNormalPrint = new QComboBox;
  cbSmallPrint = new QComboBox;
  fPrint->addRow(U("普通打印机"), cbNormalPrint);
  fPrint->addRow(U("小票打印机"), cbSmallPrint);
  p2->addLayout(fPrint);
  auto* gTitle = new QGroupBox(U("前台小票标题脚注设置（换行符号“/”）"));
  auto* ft = new QFormLayout(gTitle);
  txtSmallTitle = new QLineEdit;
  txtSmallFooter = new QLineEdit;
  ft->addRow(U("小票标题"), txtSmallTitle);
  ft->addRow(U("小票脚注"), txtSmallFooter);
  p2->addWidget(gTitle);
  auto* gBox = new QGroupBox(U("钱箱设置"));
  auto* fb = new QGridLayout(gBox);
  auto* cbUse = new QCheckBox(U(kBoxSwitches[0].caption));
  checks.insert(kBoxSwitches[0].key, cbUse);
  fb->addWidget(cbUse, 0, 0, 1, 2);
  cbMoneyBoxType = new QComboBox;
  cbMoneyBoxType->addItems({U("并口(LPT)"), U("串口(COM)"), U("指定文件"), U("其它端口")});
  cbMoneyBoxPort = new QComboBox;
  fb->addWidget(new QLabel(U("钱箱接口类型")), 1, 0);
  fb->addWidget(cbMoneyBoxType, 1, 1);
  fb->addWidget(new QLabel(U("端口")), 1, 2);
  fb->addWidget(cbMoneyBoxPort, 1, 3);
  lblMoneyBoxFile = new QLabel(U("打开钱箱程序文件"));
  txtMoneyBoxFile = new QLineEdit;
  btnMoneyBoxFile = new QPushButton(U("浏览..."));
  fb->addWidget(lblMoneyBoxFile, 2, 0);
  fb->addWidget(txtMoneyBoxFile, 2, 1, 1, 2);
  fb->addWidget(btnMoneyBoxFile, 2, 3);
  auto* cbOpen = new QCheckBox(U(kBoxSwitches[1].caption));
  checks.insert(kBoxSwitches[1].key, cbOpen);
  fb->addWidget(cbOpen, 3, 0, 1, 2);
  p2->addWidget(gBox);
  auto* gStyle = new QGroupBox(U("前台营业小票打印设置"));
  auto* hs = new QHBoxLayout(gStyle);
  cbSmallStyle = new QComboBox;
  cbSmallStyle->addItems({U("样式一(58MM)"), U("样式二(58MM)"), U("样式三(76MM)"), U("样式四(76MM)")});
  btnPreviewStyle = new QPushButton(U("预览小票样式"));
  btnPreviewStyle->setEnabled(false);
  btnDesignStyle = new QPushButton(U("设计小票样式"));
  btnDesignStyle->setToolTip(U("小票样式模板位于程序目录的 report 文件夹"));
  hs->addWidget(new QLabel(U("小票样式")));
  hs->addWidget(cbSmallStyle);
  hs->addWidget(btnPreviewStyle);
  hs->addWidget(btnDesignStyle);
  hs->addStretch();
  p2->addWidget(gStyle);
  auto* gRaw = new QGroupBox(U("小票打印机直接打印（ESC/POS）"));
  auto* fr = new QFormLayout(gRaw);
  cbRawReceipt = new QCheckBox(U("不用小票样式，以文本直接发送到小票打印机"));
  txtReceiptTarget = new QLineEdit;
  txtReceiptTarget->setPlaceholderText(U("空：上面选的小票打印机；cups:队列名；/dev/usb/lp0；192.168.1.100:9100"));
  cbReceiptColumns = new QComboBox;
  // The index maps to the stored column count 0, 32, 42 or 48 in FormShow and BtnSaveClick; 0
  // means "按小票样式".
  cbReceiptColumns->addItems({U("按小票样式"), U("32列(58MM)"), U("42列(76MM)"), U("48列(80MM)")});
  fr->addRow(cbRawReceipt);
  fr->addRow(U("打印机地址"), txtReceiptTarget);
  fr->addRow(U("每行字数"), cbReceiptColumns);
  p2->addWidget(gRaw);
  p2->addStretch();
  PageControl1->addTab(page2, U("打印相关设置"));

  // Page 3: backup.
  auto* page3 = new QWidget;
  auto* p3 = new QFormLayout(page3);
  cbBackIndex = new QComboBox;
  // FBackIndex stores this index, so the order is part of the setting: 0 backs up automatically, 1
  // exits directly, 2 asks first.
  cbBackIndex->addItems({U("自动备份，不弹出提示。"), U("直接退出，不弹出提醒。"), U("弹出提示，确认后退出。")});
  p3->addRow(U("退出选项"), cbBackIndex);
  txtBackPath = new QLineEdit;
  btnBackPath = new QPushButton(U("..."));
  auto* hb = new QHBoxLayout;
  hb->addWidget(txtBackPath);
  hb->addWidget(btnBackPath);
  p3->addRow(U("存放目录"), hb);
  PageControl1->addTab(page3, U("数据库备份设置"));

  // Page 4: the database engine and the server's connection.
  auto* page4 = new QWidget;
  auto* p4 = new QFormLayout(page4);
  cbEngine = new QComboBox;
  // Index 1 means the server in cbEngineChange, DbConfigShown and FormShow; index 0 the built-in
  // file engine.
  cbEngine->addItems({U("内置加密数据库"), U("PostgreSQL 服务器")});
  txtDbServer = new QLineEdit;
  seDbPort = new QSpinBox;
  seDbPort->setRange(1, 65535);
  txtDbName = new QLineEdit;
  txtDbUser = new QLineEdit;
  txtDbPassword = new QLineEdit;
  txtDbPassword->setEchoMode(QLineEdit::Password);
  btnTestConn = new QPushButton(U("测试连接"));
  p4->addRow(U("数据库类型"), cbEngine);
  p4->addRow(U("服务器"), txtDbServer);
  p4->addRow(U("端口"), seDbPort);
  p4->addRow(U("数据库名"), txtDbName);
  p4->addRow(U("用户名"), txtDbUser);
  p4->addRow(U("密码"), txtDbPassword);
  auto* ht = new QHBoxLayout;
  ht->addWidget(btnTestConn);
  ht->addStretch();
  p4->addRow(QString(), ht);
  PageControl1->addTab(page4, U("数据库连接设置"));
  // Enter moves from box to box and on to "测试连接".
  for (QWidget* w : std::initializer_list<QWidget*>{cbEngine, txtDbServer, seDbPort, txtDbName, txtDbUser, txtDbPassword})
    OnMyKeyPress(w);

  btnSave = new QPushButton(U("保存"));
  btnCancel = new QPushButton(U("取消"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1);
  main->addLayout(buttons);
  resize(620, 520);

  connect(btnSave, &QPushButton::clicked, this, &TSysSetFrm::BtnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // activated fires only on the user's choice, so FormShow calls cbMoneyBoxTypeChange itself after
  // setting the index.
  connect(cbMoneyBoxType, &QComboBox::activated, this, &TSysSetFrm::cbMoneyBoxTypeChange);
  connect(btnBackPath, &QPushButton::clicked, this, &TSysSetFrm::BtnBackPathClick);
  connect(cbEngine, &QComboBox::currentIndexChanged, this, &TSysSetFrm::cbEngineChange);
  connect(btnTestConn, &QPushButton::clicked, this, &TSysSetFrm::btnTestConnClick);
  // The designer opens on the receipt style chosen here (saved or not).
  connect(btnDesignStyle, &QPushButton::clicked, this, [this] {
    // An empty template name for the chosen style opens no window.
    const QString name = report::ReceiptTemplate(cbSmallStyle->currentIndex());
    if (!name.isEmpty()) ShowFrm<TReportDesignFrm>(this, report::ReportPath(name));
  });
  connect(btnMoneyBoxFile, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, U("打开钱箱程序文件"), txtMoneyBoxFile->text());
    if (!f.isEmpty()) txtMoneyBoxFile->setText(f);
  });
}

void TSysSetFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // A non-spontaneous show comes from the program, so each opening reloads the controls, while the
  // window system re-showing the dialog, for instance after a restore from minimised, keeps the
  // edits not yet saved.
  if (!e->spontaneous()) FormShow();
}

void TSysSetFrm::FormShow() {
  const TSysSetCls& s = SysSet();
  PageControl1->setCurrentIndex(0);
  // The same three tables drive the save, so a switch is loaded and saved by the same key.
  for (const Switch& sw : kBaseSwitches) checks[sw.key]->setChecked(s.*sw.field);
  for (const Switch& sw : kPointSwitches) checks[sw.key]->setChecked(s.*sw.field);
  for (const Switch& sw : kBoxSwitches) checks[sw.key]->setChecked(s.*sw.field);
  seMoneyDecimal->setValue(s.FMoneyDecimal);
  seOneNMoney->setValue(s.FOneNMoney);
  seBeginMoney->setValue(s.FBeginMoney);
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  cbNormalPrint->clear();
  cbNormalPrint->addItems(printers);
  cbSmallPrint->clear();
  cbSmallPrint->addItems(printers);
  // The setting stores a position in the printer list. An index past the end selects nothing:
  // stored index 3 with two printers shows -1.
  cbNormalPrint->setCurrentIndex(s.FNormalPrintIdx < printers.size() ? s.FNormalPrintIdx : -1);
  cbSmallPrint->setCurrentIndex(s.FSmallPrintIdx < printers.size() ? s.FSmallPrintIdx : -1);
  txtSmallTitle->setText(s.FSmallTitle);
  txtSmallFooter->setText(s.FSmallFooter);
  cbMoneyBoxType->setCurrentIndex(s.FMoneyBoxType);
  // Kept for BtnSaveClick, which writes it back when the port list is empty.
  storedPort_ = s.FMoneyBoxPort;
  cbMoneyBoxTypeChange();
  // Same bound as the printers: an index beyond the port list, or any index with an empty list,
  // selects nothing.
  cbMoneyBoxPort->setCurrentIndex(s.FMoneyBoxPort < cbMoneyBoxPort->count() ? s.FMoneyBoxPort : -1);
  txtMoneyBoxFile->setText(s.FOpenMoneyBoxFile);
  cbSmallStyle->setCurrentIndex(s.FSmallStyle);
  cbRawReceipt->setChecked(s.FRawReceipt);
  txtReceiptTarget->setText(s.FReceiptTarget);
  // 32 maps to index 1, 42 to 2, 48 to 3, and any other count, 0 included, to index 0 ("按小票样式").
  cbReceiptColumns->setCurrentIndex(s.FReceiptColumns == 32 ? 1 : s.FReceiptColumns == 42 ? 2 : s.FReceiptColumns == 48 ? 3 : 0);
  cbBackIndex->setCurrentIndex(s.FBackIndex);
  txtBackPath->setText(s.FBackPath);
  // The connection fields are read from the ini itself rather than from TSysSetCls members.
  const TDbConfig db = TDbConfig::Read(SysSet().Ini());
  cbEngine->setCurrentIndex(db.IsServer() ? 1 : 0);
  txtDbServer->setText(db.server);
  seDbPort->setValue(db.port);
  txtDbName->setText(db.dbname);
  txtDbUser->setText(db.username);
  // For the file engine [database] password is the file's key: never shown.
  txtDbPassword->setText(db.IsServer() ? db.password : QString());
  // Called directly: currentIndexChanged does not fire when the index is already the stored one,
  // yet the enabled state must match it.
  cbEngineChange();
}

void TSysSetFrm::cbEngineChange() {
  const bool server = cbEngine->currentIndex() == 1;
  // With the file engine these boxes are only disabled; their text stays and DbConfigShown still
  // reads it.
  for (QWidget* w : std::initializer_list<QWidget*>{txtDbServer, seDbPort, txtDbName, txtDbUser, txtDbPassword, btnTestConn})
    w->setEnabled(server);
}

// Every box is trimmed except the password, which is kept as typed; a blank server becomes
// "localhost".
TDbConfig TSysSetFrm::DbConfigShown() const {
  TDbConfig c;
  c.engine = cbEngine->currentIndex() == 1 ? TDbConfig::PostgreSql : TDbConfig::SqlCipher;
  c.server = txtDbServer->text().trimmed();
  if (c.server.isEmpty()) c.server = "localhost";
  c.port = seDbPort->value();
  c.dbname = txtDbName->text().trimmed();
  c.username = txtDbUser->text().trimmed();
  c.password = txtDbPassword->text();
  return c;
}

void TSysSetFrm::btnTestConnClick() {
  const TDbConfig c = DbConfigShown();
  // Nothing is tried without both names; focus goes to the database name first if both are
  // missing.
  if (c.dbname.isEmpty() || c.username.isEmpty()) {
    msg::Warn(U("请填写数据库名和用户名！"));
    (c.dbname.isEmpty() ? txtDbName : txtDbUser)->setFocus();
    return;
  }
  // NameProblem gives an empty text for an acceptable name, otherwise the reason shown.
  if (const QString why = c.NameProblem(); !why.isEmpty()) {
    msg::Warn(why);
    txtDbName->setFocus();
    return;
  }
  // The wait cursor covers only the blocking test and is restored before either message appears.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString text;
  const bool ok = pgadmin::TestConnection(c, &text);
  QApplication::restoreOverrideCursor();
  if (ok) msg::Info(text);
  else msg::Error(text);
}

void TSysSetFrm::cbMoneyBoxTypeChange() {
  const int type = cbMoneyBoxType->currentIndex();
  // Type 0 lists LPT1 to LPT3 and type 1 COM1 to COM3; type 3 disables the list without clearing
  // it and type 2 leaves it as it is. The file's label, box and button are enabled only for type
  // 2.
  if (type == 0 || type == 1) {
    const QString prefix = type == 0 ? "LPT" : "COM";
    cbMoneyBoxPort->clear();
    cbMoneyBoxPort->addItems({prefix + "1", prefix + "2", prefix + "3"});
    cbMoneyBoxPort->setEnabled(true);
  } else if (type == 3) {
    cbMoneyBoxPort->setEnabled(false);
  }
  lblMoneyBoxFile->setEnabled(type == 2);
  txtMoneyBoxFile->setEnabled(type == 2);
  btnMoneyBoxFile->setEnabled(type == 2);
}

void TSysSetFrm::BtnBackPathClick() {
  const QString dir = QFileDialog::getExistingDirectory(this, U("请选择数据备份路径："), txtBackPath->text(),
                                                        QFileDialog::ShowDirsOnly);
  if (!dir.isEmpty()) txtBackPath->setText(dir);
}

void TSysSetFrm::BtnSaveClick() {
  TSysSetCls& s = SysSet();
  // Reverse of FormShow's loops: each box writes its member through the same pointer.
  for (const Switch& sw : kBaseSwitches) s.*sw.field = checks[sw.key]->isChecked();
  for (const Switch& sw : kPointSwitches) s.*sw.field = checks[sw.key]->isChecked();
  for (const Switch& sw : kBoxSwitches) s.*sw.field = checks[sw.key]->isChecked();
  s.FMoneyDecimal = seMoneyDecimal->value();
  s.FOneNMoney = seOneNMoney->value();
  s.FBeginMoney = seBeginMoney->value();
  s.FBackIndex = cbBackIndex->currentIndex();
  s.FBackPath = txtBackPath->text();
  s.FNormalPrintIdx = cbNormalPrint->currentIndex();
  s.FSmallPrintIdx = cbSmallPrint->currentIndex();
  s.FSmallTitle = txtSmallTitle->text();
  s.FSmallFooter = txtSmallFooter->text();
  s.FSmallStyle = cbSmallStyle->currentIndex();
  s.FRawReceipt = cbRawReceipt->isChecked();
  s.FReceiptTarget = txtReceiptTarget->text().trimmed();
  // value() gives 0 for an index outside 0..3, such as -1 with nothing chosen, so only 0, 32, 42
  // or 48 is stored.
  s.FReceiptColumns = QList<int>{0, 32, 42, 48}.value(cbReceiptColumns->currentIndex(), 0);
  s.FMoneyBoxType = cbMoneyBoxType->currentIndex();
  // "指定文件" and "其它端口" fill no port list: the stored port stays.
  s.FMoneyBoxPort = cbMoneyBoxPort->count() > 0 ? cbMoneyBoxPort->currentIndex() : storedPort_;
  s.FOpenMoneyBoxFile = txtMoneyBoxFile->text();
  // The database: [database] password is the file's key for the file engine
  // and the server's password for the server. Going to the server keeps the
  // file's key as filekey, coming back puts it in place again.
  IniFile& ini = s.Ini();
  // The old section is read before anything is written, since the branches below compare the old
  // engine with the new.
  const TDbConfig was = TDbConfig::Read(ini);
  TDbConfig db = DbConfigShown();
  // Both server checks run before any ini change and bring the database tab forward. The file
  // engine may leave the names blank; the old values fill them below.
  if (db.IsServer() && (db.dbname.isEmpty() || db.username.isEmpty())) {
    PageControl1->setCurrentIndex(3);
    msg::Warn(U("请填写数据库名和用户名！"));
    (db.dbname.isEmpty() ? txtDbName : txtDbUser)->setFocus();
    return;
  }
  if (const QString why = db.NameProblem(); db.IsServer() && !why.isEmpty()) {
    PageControl1->setCurrentIndex(3);
    msg::Warn(why);
    txtDbName->setFocus();
    return;
  }
  if (db.IsServer()) {
    // Leaving the file engine: the password key, which holds the file's key, is copied to filekey
    // only if it exists and no filekey does yet, so a saved filekey is never overwritten; db.Write
    // then puts the server's password in its place.
    if (!was.IsServer() && ini.HasKey("database", "password") && !ini.HasKey("database", "filekey"))
      ini.WriteString("database", "filekey", ini.ReadString("database", "password", QString()));
    db.Write(ini);
  } else {
    // Blank names for the file engine keep the previous values.
    if (db.dbname.isEmpty()) db.dbname = was.dbname;
    if (db.username.isEmpty()) db.username = was.username;
    if (was.IsServer()) {
      // Back from the server: filekey returns to password, or kDefaultDbPassword when none was
      // saved, before the whole section is written.
      db.password = ini.ReadString("database", "filekey", QString::fromUtf8(TSysSetCls::kDefaultDbPassword));
      db.Write(ini);
    } else {
      // The file's key stays as it is (a shop on the built-in key keeps none in the file).
      ini.WriteString("database", "engine", db.EngineName());
      ini.WriteString("database", "server", db.server);
      ini.WriteInteger("database", "port", db.port);
      ini.WriteString("database", "dbname", db.dbname);
      ini.WriteString("database", "username", db.username);
    }
  }
  // On failure the path is shown and the dialog stays open.
  if (!s.SaveSet()) {
    msg::Error(U("设置文件保存失败：") + s.Ini().Path());
    return;
  }
  msg::Info(U("保存完成，个别设置需要重新启动软件后生效！"));
  accept();
}

// ---------------------------------------------------------------- hot keys

QString ShortCutText(int shortcut) {
  // A code that converts to no Qt key gives 0 and shows as empty text; NativeText gives the
  // platform's spelling, such as Ctrl+F5.
  const int key = ShortCutToQtKey(shortcut);
  return key ? QKeySequence(key).toString(QKeySequence::NativeText) : QString();
}

// Read-only so typing inserts no text; keys are taken in keyPressEvent.
THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void THotKeyEdit::SetShortCut(int sc) {
  shortcut_ = sc;
  setText(ShortCutText(sc));
}

void THotKeyEdit::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  // A modifier alone is ignored; Ctrl+F5 is taken when F5 arrives with Ctrl held.
  if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
  // Tab and Shift+Tab go to the base handler and are never taken as hot keys.
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  // Esc closes the window, as in every window; it is never a hot key.
  if (key == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    e->ignore();
    return;
  }
  // A combination that converts to 0 is dropped, and pressing the key already shown does nothing;
  // otherwise Allow, when set, may refuse it first.
  const int sc = QtKeyToShortCut(e->keyCombination().toCombined());
  if (sc && sc != shortcut_ && (!Allow || Allow(sc))) SetShortCut(sc);
}

TShortkeySetFrm::TShortkeySetFrm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(U("前台营业快捷键设置"));
  auto* group = new QGroupBox(U("快捷键设置（设置后重新启动软件生效）"));
  auto* grid = new QGridLayout(group);
  // Action a goes to row a/2, its label in column (a%2)*2 and the edit beside it; action 5 sits in
  // row 2, columns 2 and 3.
  for (int a = 0; a < kHotKeyActionCount; ++a) {
    auto* e = new THotKeyEdit;
    e->setObjectName(QString("hk%1").arg(a));
    // A key another action has is refused, naming that action.
    e->Allow = [this, e](int sc) {
      for (int o = 0; o < edits.size(); ++o) {
        // Skips this edit itself and every edit showing another key; the first clash names its
        // action and refuses.
        if (edits[o] == e || edits[o]->ShortCut() != sc) continue;
        msg::Error(U("快捷键【") + ShortCutText(sc) + U("】已被【") + HotKeyLabel(o) + U("】使用，请设置其它键！"),
                   QString::fromUtf8(msg::kTitle), this);
        return false;
      }
      return true;
    };
    edits.append(e);
    grid->addWidget(new QLabel(HotKeyLabel(a)), a / 2, (a % 2) * 2);
    grid->addWidget(e, a / 2, (a % 2) * 2 + 1);
  }
  auto* notes = new QLabel(U("快捷键“ESC”、“F2”、“F4”、“F10”、“↑”、“↓”、“Delete”"
                             "已经使用（系统默认），在设置快捷键时请不要设置这些键。\n"
                             "1、按“ESC”可取消当前销售单\n"
                             "2、按“F2”可定位到客户查找框\n"
                             "3、按“F4”可定位到商品查找输入框\n"
                             "4、按“↑”或“↓”可定位记录\n"
                             "5、按“Delete”可删除选择销售商品记录\n"
                             "6、按“CTRL+F1”打开快捷键设置"));
  notes->setWordWrap(true);
  auto* save = new QPushButton(U("保存"));
  auto* cancel = new QPushButton(U("取消"));
  save->setObjectName("btnSave");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(group);
  main->addWidget(notes);
  main->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, &TShortkeySetFrm::BtnSaveClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 420);
}

void TShortkeySetFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Reloads on every opening by the program, which discards keys changed and not saved.
  if (!e->spontaneous()) FormShow();
}

void TShortkeySetFrm::FormShow() {
  // Loaded before HotKeys() is read. Each edit first gets its action and default key, then stored
  // keys replace them by action, so an action missing from the store keeps its default.
  LoadHotKeys();
  for (int a = 0; a < edits.size(); ++a) {
    edits[a]->Action = a;
    // SetShortCut does not go through Allow, so defaults and stored keys are shown unchecked.
    edits[a]->SetShortCut(DefaultHotKey(a));
  }
  for (const HotKey& k : HotKeys())
    for (THotKeyEdit* e : edits)
      if (e->Action == k.action) e->SetShortCut(k.shortcut);
}

void TShortkeySetFrm::BtnSaveClick() {
  QList<HotKey> keys;
  // One entry per edit in action order, default keys included.
  for (THotKeyEdit* e : edits) keys.append(HotKey{e->ShortCut(), e->Action});
  if (!SaveHotKeys(keys)) {
    msg::Error(U("快捷键文件保存失败！"));
    return;
  }
  msg::Info(U("保存完成,重新启动软件后设置生效！"));
  accept();
}
