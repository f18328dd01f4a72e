/*
 * Manages suppliers with three windows: a list, an editor dialog and a picker. The list loads
 * Supplierinfo and opens the editor modally for add or edit, with FParentFrm set to the list so
 * that a save reloads it. Deletion asks first, then runs stock::SupplierDeleteRefusal before
 * stock::DeleteSupplier. The editor writes through stock::AddSupplier or stock::UpdateSupplier.
 * The picker filters five columns with one LIKE pattern, and its caller reads SelectedID after
 * accept.
 */
#include "supplier_frm.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "goods_post.h"
#include "msg.h"
#include "oper.h"
#include "supplier_post.h"
#include "tool_bar.h"

namespace {
// Converts a UTF-8 literal to a QString; every Chinese caption and message here passes through it.
QString U(const char* s) { return QString::fromUtf8(s); }

QPushButton* Button(QWidget* parent, QBoxLayout* bar, const char* caption, int right) {
  return ui::AddBarButton(bar, parent, U(caption), right);
}

// Walks up the parent chain from the focused widget, so focus on the grid's inner view also counts
// as the grid. It is false when no widget has focus.
bool InGrid(const TDataGrid* g) {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w == g) return true;
  return false;
}
}  // namespace

// ---------------------------------------------------------------- list

TSupplierMngFrm::TSupplierMngFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("供应商资料管理"));
  setObjectName("TSupplierMngFrm");
  resize(900, 560);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnAdd = Button(this, bar, "添加[F2]", 611);
  btnEdit = Button(this, bar, "修改[F3]", 612);
  btnDel = Button(this, bar, "删除[F4]", 613);
  btnExport = Button(this, bar, "导出[F5]", 614);
  btnPrint = Button(this, bar, "打印[F6]", 615);
  btnClose = Button(this, bar, "返回系统", 0);
  bar->addStretch();
  lay->addLayout(bar);
  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  DBGridEh1->AddColumn("Supplierid", U("编号"), 80).FooterText(U("合计"));
  DBGridEh1->AddColumn("Supplier", U("名称"), 160).FooterCount(U("共0条记录"));
  DBGridEh1->AddColumn("linker", U("联系人"), 70);
  DBGridEh1->AddColumn("tel", U("联系电话"), 100);
  DBGridEh1->AddColumn("mobile", U("移动电话"), 100);
  DBGridEh1->AddColumn("fax", U("传真"), 90);
  DBGridEh1->AddColumn("address", U("联系地址"), 150);
  DBGridEh1->AddColumn("postcode", U("邮编"), 60);
  DBGridEh1->AddColumn("email", U("电子信箱"), 110);
  DBGridEh1->AddColumn("area", U("客户地区"), 80);
  DBGridEh1->AddColumn("indate", U("加入日期"), 80);
  DBGridEh1->AddColumn("homepage", U("个人主页"), 110);
  DBGridEh1->AddColumn("bankname", U("开户行"), 100);
  DBGridEh1->AddColumn("bankcode", U("帐号"), 110);
  DBGridEh1->AddColumn("taxcode", U("税号"), 110);
  DBGridEh1->AddColumn("balance", U("我方余额"), 90).Format(U("￥0.00")).FooterSum();
  DBGridEh1->AddColumn("remark", U("备注信息"), 150);
  DBGridEh1->SetFrozenCols(2);
  lay->addWidget(DBGridEh1, 1);
  connect(btnAdd, &QPushButton::clicked, this, &TSupplierMngFrm::btnAddClick);
  connect(btnEdit, &QPushButton::clicked, this, &TSupplierMngFrm::btnEditClick);
  connect(btnDel, &QPushButton::clicked, this, &TSupplierMngFrm::btnDelClick);
  connect(btnExport, &QPushButton::clicked, this, &TSupplierMngFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TSupplierMngFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // A double-click edits only while 修改 is enabled, so a disabled edit button also blocks editing
  // from the grid.
  connect(DBGridEh1, &TDataGrid::CellDblClick, this, [this] {
    if (btnEdit->isEnabled()) btnEditClick();
  });
  ApplyRights(this);
  LoadData();
}

// Remembers the current supplier code, reloads every row, then reselects the first row whose code
// matches case-insensitively. If the code is gone or was empty, the grid keeps whatever row
// SetData left current. Read errors are handled by ui::TryRead.
void TSupplierMngFrm::LoadData() {
  ui::TryRead(this, [&] {
    const QString keep = DBGridEh1->FieldStr("Supplierid");
    DBGridEh1->SetData(RunSql("select * from Supplierinfo"));
    TMemTable* t = DBGridEh1->DataSet();
    // The null-table and empty-key checks are in the loop condition, so the scan is skipped
    // entirely in those cases.
    for (int r = 0; t && !keep.isEmpty() && r < t->RecordCount(); ++r)
      if (t->Str(r, "Supplierid").compare(keep, Qt::CaseInsensitive) == 0) {
        DBGridEh1->SetCurrentRow(r);
        break;
      }
  });
}

void TSupplierMngFrm::btnAddClick() {
  // Tag 0 opens the editor in add mode. The editor stays open after each save, and FParentFrm lets
  // it refresh this list.
  TSupplierEditFrm f(this, 0);
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TSupplierMngFrm::btnEditClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  // Tag 1 opens the editor in edit mode on the current row's code; nothing happens when no row is
  // current.
  TSupplierEditFrm f(this, 1, DBGridEh1->FieldStr("Supplierid"));
  f.FParentFrm = this;
  ui::ExecModal(&f);
}

void TSupplierMngFrm::btnDelClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  const QString id = DBGridEh1->FieldStr("Supplierid");
  const QString name = DBGridEh1->FieldStr("Supplier");
  // The confirmation comes first and defaults to no. The refusal check only runs after the user
  // agrees.
  if (!msg::Ask(U("确定要删除供应商【") + name + U("】吗？"), false)) return;
  const QString why = stock::SupplierDeleteRefusal(id, name);
  if (!why.isEmpty()) {
    msg::Warn(why);
    return;
  }
  try {
    stock::DeleteSupplier(id);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
  }
  // The list reloads even after a failed delete, so it shows what the database actually holds.
  LoadData();
}

void TSupplierMngFrm::btnExportClick() { DBGridEh1->ExportData(this); }

void TSupplierMngFrm::btnPrintClick() { DBGridEh1->PrintPreview(U("供应商资料")); }

bool TSupplierMngFrm::FormKeyDown(QKeyEvent* e) {
  // When ClickBoundButton handles F2–F6, the base handler is skipped.
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnAdd}, {Qt::Key_F3, btnEdit}, {Qt::Key_F4, btnDel},
                                {Qt::Key_F5, btnExport}, {Qt::Key_F6, btnPrint}}))
    return true;
  return TBaseFrm::FormKeyDown(e);
}

// ---------------------------------------------------------------- editor

TSupplierEditFrm::TSupplierEditFrm(QWidget* parent, int tag, const QString& id) : TBaseFrm(parent) {
  // FTag 1 means edit mode and any other value means add mode. FEditID holds the code being
  // edited.
  FTag = tag;
  FEditID = id;
  setWindowTitle(U("供应商资料编辑"));
  setObjectName("TSupplierEditFrm");
  auto* lay = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  lay->addWidget(PageControl1);
  auto page = [&](const char* caption) {
    auto* w = new QWidget(PageControl1);
    PageControl1->addTab(w, U(caption));
    return new QGridLayout(w);
  };
  QGridLayout* p1 = page("基本资料");
  QGridLayout* p2 = page("联系资料");
  // Each field takes two grid columns, the label at col*2 and the edit at col*2+1. maxLen caps its
  // length.
  auto edit = [&](QGridLayout* g, int row, int col, const char* caption, int maxLen) {
    auto* e = new TLabeledEdit(U(caption), g->parentWidget());
    e->setMaxLength(maxLen);
    g->addWidget(e->EditLabel(), row, col * 2);
    g->addWidget(e, row, col * 2 + 1);
    OnMyKeyPress(e);
    return e;
  };
  txtID = edit(p1, 0, 0, "编号：", 20);
  txtName = edit(p1, 0, 1, "名称：", 50);
  txtJianMa = edit(p1, 1, 0, "拼音简码：", 50);
  txtArea = edit(p1, 1, 1, "地区：", 50);
  p1->addWidget(new QLabel(U("加入日期："), p1->parentWidget()), 2, 0);
  dtpInDate = new QDateEdit(p1->parentWidget());
  dtpInDate->setDisplayFormat("yyyy-MM-dd");
  dtpInDate->setCalendarPopup(true);
  p1->addWidget(dtpInDate, 2, 1);
  OnMyKeyPress(dtpInDate);
  txtBank = edit(p1, 2, 1, "开户行：", 50);
  txtAccount = edit(p1, 3, 0, "帐号：", 50);
  txtTax = edit(p1, 3, 1, "税号：", 50);
  p1->addWidget(new QLabel(U("备注信息："), p1->parentWidget()), 4, 0, Qt::AlignTop);
  memRemark = new QPlainTextEdit(p1->parentWidget());
  memRemark->setTabChangesFocus(true);
  // The remark box starts at column 1 and spans three columns, so it lines up under both field
  // pairs.
  p1->addWidget(memRemark, 4, 1, 1, 3);
  txtLinker = edit(p2, 0, 0, "联系人：", 30);
  txtTel = edit(p2, 0, 1, "联系电话：", 50);
  txtFax = edit(p2, 1, 0, "传真号码：", 50);
  txtMobile = edit(p2, 1, 1, "移动电话：", 50);
  txtAddr = edit(p2, 2, 0, "联系地址：", 100);
  txtPost = edit(p2, 2, 1, "邮政编码：", 20);
  txtHomePage = edit(p2, 3, 0, "个人主页：", 100);
  txtEmail = edit(p2, 3, 1, "电子信箱：", 100);
  p2->setRowStretch(4, 1);
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn2 = new QPushButton(U("取消"), this);
  auto* buttons = ui::ButtonRow({BitBtn1, BitBtn2});
  lay->addLayout(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, &TSupplierEditFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // The pinyin code is rebuilt on every name change, so in add mode any hand-typed value is
  // overwritten when the name is edited.
  connect(txtName, &QLineEdit::textChanged, this, [this](const QString& t) { txtJianMa->setText(stock::SupplierJianMa(t)); });

  // Clearing first sets the join date to today, so add mode and a failed read both start from that
  // default.
  ClearFields();
  if (FTag == 1) {
    // The code cannot change in edit mode; the save also takes the code from FEditID, not from
    // this field.
    txtID->setEnabled(false);
    PResultSet rs;
    // A supplier that cannot be read is not saved over: only 取消 is left.
    if (!ui::TryRead(this, [&] { rs = RunSql("select * from Supplierinfo  where  Supplierid=:cid", {FEditID}); }))
      BitBtn1->setEnabled(false);
    // rs stays null when the read failed, and the fields then keep their cleared values.
    if (rs) {
      txtID->setText(rs->Str("Supplierid"));
      txtName->setText(rs->Str("Supplier"));
      txtJianMa->setText(rs->Str("jianma"));  // as stored, after the name filled it
      txtArea->setText(rs->Str("area"));
      // Only the first ten characters are parsed. An empty or unparseable value falls back to
      // today.
      const QDate d = QDate::fromString(rs->Str("indate").left(10), "yyyy-MM-dd");
      dtpInDate->setDate(d.isValid() ? d : QDate::currentDate());
      memRemark->setPlainText(rs->Str("remark"));
      txtBank->setText(rs->Str("bankname"));
      txtAccount->setText(rs->Str("bankcode"));
      txtTax->setText(rs->Str("taxcode"));
      txtLinker->setText(rs->Str("linker"));
      txtTel->setText(rs->Str("tel"));
      txtFax->setText(rs->Str("fax"));
      txtMobile->setText(rs->Str("mobile"));
      txtAddr->setText(rs->Str("address"));
      txtPost->setText(rs->Str("postcode"));
      txtHomePage->setText(rs->Str("homepage"));
      txtEmail->setText(rs->Str("email"));
    }
  }
}

void TSupplierEditFrm::ClearFields() {
  for (TLabeledEdit* e : {txtID, txtName, txtJianMa, txtArea, txtBank, txtAccount, txtTax, txtLinker, txtTel, txtFax,
                          txtMobile, txtAddr, txtPost, txtHomePage, txtEmail})
    e->clear();
  memRemark->clear();
  dtpInDate->setDate(QDate::currentDate());
}

void TSupplierEditFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // shown_ limits this to the first show. Focus goes to the name in edit mode, because the code
  // field is disabled there.
  if (shown_) return;
  shown_ = true;
  PageControl1->setCurrentIndex(0);
  (FTag == 1 ? txtName : txtID)->setFocus();
}

void TSupplierEditFrm::BitBtn1Click() {
  // Both checks trim spaces, so a blank code or name is refused. The first tab is selected because
  // both fields are on it.
  if (txtID->text().trimmed().isEmpty()) {
    msg::Error(U("请填写客户编号！"));
    PageControl1->setCurrentIndex(0);
    txtID->setFocus();
    return;
  }
  if (txtName->text().trimmed().isEmpty()) {
    msg::Error(U("请填写客户名称！"));
    PageControl1->setCurrentIndex(0);
    txtName->setFocus();
    return;
  }
  stock::TSupplier s;
  s.Supplierid = FTag == 1 ? FEditID : txtID->text();
  s.Supplier = txtName->text();
  s.jianma = txtJianMa->text();
  s.linker = txtLinker->text();
  s.tel = txtTel->text();
  s.mobile = txtMobile->text();
  s.fax = txtFax->text();
  s.address = txtAddr->text();
  s.postcode = txtPost->text();
  s.area = txtArea->text();
  s.indate = DateText(dtpInDate->date());
  s.email = txtEmail->text();
  s.homepage = txtHomePage->text();
  s.bankname = txtBank->text();
  s.bankcode = txtAccount->text();
  s.taxcode = txtTax->text();
  s.remark = memRemark->toPlainText();
  // On failure in add mode, the existence check runs after the error. If the code is already
  // taken, focus returns to it so the user can change it.
  try {
    if (FTag == 1)
      stock::UpdateSupplier(s);
    else
      stock::AddSupplier(s);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    if (FTag != 1 && stock::SupplierExists(s.Supplierid)) {
      PageControl1->setCurrentIndex(0);
      txtID->setFocus();
    }
    return;
  }
  // After a successful add, the fields are cleared for the next entry and the dialog stays open;
  // edit mode closes with accept below.
  if (FTag != 1) {
    ClearFields();
    PageControl1->setCurrentIndex(0);
    txtID->setFocus();
  }
  // qobject_cast yields null when the editor was opened from elsewhere, and then no list is
  // reloaded.
  if (auto* list = qobject_cast<TSupplierMngFrm*>(FParentFrm)) list->LoadData();
  if (FTag == 1) accept();
}

// ---------------------------------------------------------------- picker

TSelSupplierFrm::TSelSupplierFrm(QWidget* parent, const QString& find) : TBaseFrm(parent) {
  setWindowTitle(U("选择供应商"));
  setObjectName("TSelSupplierFrm");
  resize(560, 400);
  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(U("万能模糊查询："), this));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  top->addWidget(Edit1, 1);
  auto* hint = new QLabel(U("（可以是名称、编号、联系人、电话等内容）"), this);
  hint->setStyleSheet("color: blue");
  top->addWidget(hint);
  lay->addLayout(top);
  DBGridEh_supp = new TDataGrid(this);
  DBGridEh_supp->setObjectName("DBGridEh_supp");
  DBGridEh_supp->AddColumn("Supplierid", U("编号"), 90).FooterCount(U("共0条记录"));
  DBGridEh_supp->AddColumn("Supplier", U("名称"), 200);
  DBGridEh_supp->AddColumn("linker", U("联系人"), 80);
  DBGridEh_supp->AddColumn("tel", U("联系电话"), 120);
  lay->addWidget(DBGridEh_supp, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BitBtn1 = Button(this, buttons, "选择", 0);
  BitBtn2 = Button(this, buttons, "取消", 0);
  lay->addLayout(buttons);
  // 选择 accepts only when a row is current. A double-click goes through this same button.
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (DBGridEh_supp->CurrentRow() >= 0) accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(DBGridEh_supp, &TDataGrid::CellDblClick, this, [this] { BitBtn1->click(); });
  // The text is set before textChanged is connected, so the query runs once, by the explicit call,
  // and not twice.
  Edit1->setText(find);
  connect(Edit1, &QLineEdit::textChanged, this, &TSelSupplierFrm::QueryData);
  QueryData();
}

void TSelSupplierFrm::QueryData() {
  ui::TryRead(this, [&] {
    // One LIKE pattern with backslash escaping is bound to all five columns: code, name, pinyin
    // code, contact and phone.
    const QString p = stock::LikeAny(Edit1->text().trimmed());
    DBGridEh_supp->SetData(RunSql("select * from Supplierinfo where Supplierid like :sid escape '\\' or Supplier like :sp "
                                  "escape '\\' or jianma like :jm escape '\\' or linker like :lk escape '\\' or tel like "
                                  ":tel escape '\\'",
                                  {p, p, p, p, p}));
    // The first row becomes current when none is, so 选择 or Enter works without clicking a row.
    if (DBGridEh_supp->RowCount() > 0 && DBGridEh_supp->CurrentRow() < 0) DBGridEh_supp->SetCurrentRow(0);
  });
}

QString TSelSupplierFrm::SelectedID() const { return DBGridEh_supp->FieldStr("supplierid"); }

void TSelSupplierFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  Edit1->setFocus();
}

// Inside the grid, Enter chooses the row. In the search field, Enter moves focus to the grid. Up
// or Down elsewhere also moves focus to the grid when it has rows, and that press is used up
// without moving the selection. Other keys go to the base handler.
bool TSelSupplierFrm::FormKeyDown(QKeyEvent* e) {
  const int k = e->key();
  const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
  if (InGrid(DBGridEh_supp)) {
    if (enter) {
      BitBtn1->click();
      return true;
    }
  } else if (enter && QApplication::focusWidget() == Edit1) {
    DBGridEh_supp->View()->setFocus();
    return true;
  } else if ((k == Qt::Key_Up || k == Qt::Key_Down) && DBGridEh_supp->RowCount() > 0) {
    DBGridEh_supp->View()->setFocus();
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}
