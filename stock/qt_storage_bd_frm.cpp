/*
 * Enters and posts an "other stock change" document. The user picks a change type and enters goods
 * through one of two entry frames, code by code or size matrix, stacked in Frames. The entered
 * lines collect in MTE_List, which DBG_List shows. Both frames get the same host callbacks: these
 * report the sign of the current type, refuse entry until a type is chosen, and pass the lines to
 * AddLines. The type combo is locked while lines exist. Saving turns the lines into a
 * TStockChangeDoc, posts it and resets the form under a new number; preview fills a report from
 * the same table.
 */
#include "qt_storage_bd_frm.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "mem_table.h"
#include "mod_goods_info_frm.h"
#include "msg.h"
#include "oper.h"
#include "report.h"
#include "stock_change_post.h"
#include "stock_in_goods_frame.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TQTStorageBDFrm::TQTStorageBDFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("其它库存变动"));
  setObjectName("TQTStorageBDFrm");
  resize(1100, 720);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  // F5 and F4 reach the first two buttons through FormKeyDown.
  btnSave = ui::AddBarButton(bar, this, U("保存单据[F5]"), 0);
  btnPreview = ui::AddBarButton(bar, this, U("预览单据[F4]"), 0);
  btnDelGoods = ui::AddBarButton(bar, this, U("删除选择商品"), 0);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lay->addLayout(bar);

  auto* head = new QGridLayout;
  head->addWidget(new QLabel(U("单据编号："), this), 0, 0);
  txtTransNo = new QLineEdit(this);
  // The number is only generated, from the date, and is made again whenever the date changes.
  txtTransNo->setReadOnly(true);
  txtTransNo->setFocusPolicy(Qt::NoFocus);
  head->addWidget(txtTransNo, 0, 1);
  head->addWidget(new QLabel(U("开单日期："), this), 0, 2);
  dtpDate = new QDateEdit(QDate::currentDate(), this);
  dtpDate->setDisplayFormat("yyyy-MM-dd");
  dtpDate->setCalendarPopup(true);
  head->addWidget(dtpDate, 0, 3);
  head->addWidget(new QLabel(U("库存变动类型："), this), 0, 4);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setMinimumWidth(140);
  head->addWidget(ComboBox1, 0, 5);
  head->addWidget(new QLabel(U("备注信息："), this), 1, 0);
  txtRemark = new QLineEdit(this);
  txtRemark->setMaxLength(200);
  head->addWidget(txtRemark, 1, 1, 1, 5);
  head->setColumnStretch(1, 1);
  head->setColumnStretch(5, 1);
  lay->addLayout(head);

  auto* modes = new QHBoxLayout;
  rbCode = new QRadioButton(U("编码纵向输入模式 [F6]"), this);
  rbMatrix = new QRadioButton(U("横向尺码输入模式 [F7]"), this);
  rbCode->setFocusPolicy(Qt::NoFocus);
  rbMatrix->setFocusPolicy(Qt::NoFocus);
  // Button ids 0 and 1 are the Frames page indexes and the argument of SetAddMode, so these three
  // must stay in the same order.
  auto* group = new QButtonGroup(this);
  group->addButton(rbCode, 0);
  group->addButton(rbMatrix, 1);
  rbCode->setChecked(true);
  modes->addWidget(rbCode);
  modes->addWidget(rbMatrix);
  modes->addStretch();
  lay->addLayout(modes);

  Frames = new QStackedWidget(this);
  StockInGoodsFrame1 = new TStockInGoodsFrame(TEntryMode::StockChange, Frames);
  StockInGoodsVFrame1 = new TStockInGoodsVFrame(TEntryMode::StockChange, Frames);
  Frames->addWidget(StockInGoodsFrame1);
  Frames->addWidget(StockInGoodsVFrame1);
  lay->addWidget(Frames);
  TEntryHost host;
  // The sign is read on each call, so the frames always see the type chosen at the moment of
  // entry.
  host.Sign = [this] { return GetTag(); };
  // Entry is refused until a type with a code is selected, and the focus moves to the type combo.
  host.CheckPartyForAdd = [this] {
    if (!TypeCode().isEmpty()) return true;
    msg::Error(U("请选择库存变动类型！"), QString::fromUtf8(msg::kTitle), this);
    ComboBox1->setFocus();
    return false;
  };
  host.AddLines = [this](const QVector<TEntryLine>& lines) { return AddLines(lines); };
  for (TEntryFrame* f : std::initializer_list<TEntryFrame*>{StockInGoodsFrame1, StockInGoodsVFrame1}) {
    f->FParFrm = this;
    f->SetHost(host);
    f->Clear(false);
  }

  // These fields match what AddLines writes from each entry line; InPrice takes the line's RPrice.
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
  DBG_List = new TDataGrid(this);
  DBG_List->setObjectName("DBG_List");
  DBG_List->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计"));
  DBG_List->AddColumn("GoodsName", U("商品名称"), 140).FooterCount(U("共0条"));
  DBG_List->AddColumn("StyleID", U("款号"), 80);
  DBG_List->AddColumn("ColorName", U("颜色"), 60);
  DBG_List->AddColumn("SizeName", U("尺码"), 50);
  DBG_List->AddColumn("Unit", U("单位"), 40);
  DBG_List->AddColumn("TagPrice", U("吊牌价"), 70).Format(U("￥0.00"));
  DBG_List->AddColumn("InPrice", U("成本价"), 70).Format(U("￥0.00"));
  // The footer sums the signed counts, so removals lower the total.
  DBG_List->AddColumn("ICount", U("变动数量"), 70).Format("0").FooterSum("0");
  DBG_List->AddColumn("TotalMoney", U("合计金额"), 90).Format(U("￥0.00")).FooterSum(U("￥0.00"));
  DBG_List->SetDataSet(MTE_List);
  DBG_List->SetShowRecNo(true);
  lay->addWidget(DBG_List, 1);

  connect(group, &QButtonGroup::idClicked, this, &TQTStorageBDFrm::SetAddMode);
  connect(dtpDate, &QDateEdit::dateChanged, this, [this] { MakeTransNo(); });
  connect(DBG_List, &TDataGrid::CellDblClick, this, [this](int row) { EditLine(row); });
  // Any insertion, removal or reset of rows updates the lock on the type combo.
  connect(MTE_List, &QAbstractItemModel::rowsInserted, this, &TQTStorageBDFrm::LinesChanged);
  connect(MTE_List, &QAbstractItemModel::rowsRemoved, this, &TQTStorageBDFrm::LinesChanged);
  connect(MTE_List, &QAbstractItemModel::modelReset, this, &TQTStorageBDFrm::LinesChanged);
  connect(btnSave, &QPushButton::clicked, this, &TQTStorageBDFrm::btnSaveClick);
  connect(btnPreview, &QPushButton::clicked, this, &TQTStorageBDFrm::btnPreviewClick);
  connect(btnDelGoods, &QPushButton::clicked, this, &TQTStorageBDFrm::btnDelGoodsClick);
  connect(btnClose, &QPushButton::clicked, this, &TQTStorageBDFrm::reject);
  ApplyRights(this);
  LoadTypes();
  MakeTransNo();
}

void TQTStorageBDFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Focus is set only on the first show, on the code frame, which is the mode checked at start.
  if (shown_) return;
  shown_ = true;
  StockInGoodsFrame1->EntryBox()->setFocus();
}

int TQTStorageBDFrm::GetTag() const {
  // With no type selected the sign is 1; otherwise it is the sign that LoadTypes stored under
  // Qt::UserRole + 1.
  return ComboBox1->currentIndex() < 0 ? 1 : ComboBox1->currentData(Qt::UserRole + 1).toInt();
}

// The type code is stored under the default user role; it is empty when nothing is selected.
QString TQTStorageBDFrm::TypeCode() const { return ComboBox1->currentData().toString(); }

void TQTStorageBDFrm::LoadTypes() {
  ComboBox1->clear();
  for (const stock::TChangeType& t : stock::ChangeTypes()) {
    ComboBox1->addItem(t.category, t.categoryid);
    // Each item carries its code under Qt::UserRole and its sign under Qt::UserRole + 1.
    ComboBox1->setItemData(ComboBox1->count() - 1, t.Sign(), Qt::UserRole + 1);
  }
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
}

void TQTStorageBDFrm::MakeTransNo() { txtTransNo->setText(GetTransCode("QT", dtpDate->date())); }

void TQTStorageBDFrm::LinesChanged() {
  // The lines carry the sign of the type they were entered under: the type
  // stays while there are lines.
  ComboBox1->setEnabled(MTE_List->IsEmpty());
}

bool TQTStorageBDFrm::AddLines(const QVector<TEntryLine>& lines) {
  const int sign = GetTag();
  for (const TEntryLine& l : lines) {
    // Every line is checked before any is added, so a batch goes in whole or not at all. A line is
    // refused when its count is zero or its sign differs from the type's; for example, a count of
    // 5 under a type of sign -1 is refused.
    if (l.ICount == 0 || (l.ICount > 0) != (sign > 0)) {
      msg::Error(U("变动数量必须大于零！"), QString::fromUtf8(msg::kTitle), this);
      return false;
    }
  }
  int last = -1;
  for (const TEntryLine& l : lines)
    last = MTE_List->Append({{"GoodsID", l.GoodsID},
                             {"GoodsName", l.GoodsName},
                             {"StyleID", l.StyleID},
                             {"ColorName", l.ColorName},
                             {"SizeName", l.SizeName},
                             {"Unit", l.Unit},
                             {"TagPrice", l.TagPrice.ToVariant()},
                             {"InPrice", l.RPrice.ToVariant()},
                             {"ICount", l.ICount},
                             {"TotalMoney", l.TotalMoney.ToVariant()}});
  // Append returns the new row's index; the last line added becomes current.
  if (last >= 0) DBG_List->SetCurrentRow(last);
  return true;
}

void TQTStorageBDFrm::SetAddMode(int mode) {
  (mode == 1 ? rbMatrix : rbCode)->setChecked(true);
  Frames->setCurrentIndex(mode == 1 ? 1 : 0);
  // Every page of Frames is an entry frame, so the cast holds.
  static_cast<TEntryFrame*>(Frames->currentWidget())->EntryBox()->setFocus();
}

void TQTStorageBDFrm::EditLine(int row) {
  if (row < 0 || row >= MTE_List->RecordCount()) return;
  TModGoodsInfoFrm f(this);
  // The dialog opens with the line's count and, for both prices, the line's InPrice; the remark,
  // rebate and second price cannot be edited.
  f.cneCount->SetValue(static_cast<double>(MTE_List->Int(row, "ICount")));
  f.cneRebate->SetValue(1);
  f.atcePrice->SetValue(MTE_List->Cur(row, "InPrice"));
  f.atceRPrice->SetValue(MTE_List->Cur(row, "InPrice"));
  f.txtRemark->clear();
  f.txtRemark->setEnabled(false);
  f.cneRebate->setFocusPolicy(Qt::NoFocus);
  f.atceRPrice->setFocusPolicy(Qt::NoFocus);
  if (ui::ExecModal(&f) != QDialog::Accepted) return;
  // The quantity keeps the direction of the line's type, whatever sign was typed.
  const qlonglong typed = f.Count();
  if (typed == 0) {
    msg::Error(U("变动数量必须大于零！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  const qlonglong old = MTE_List->Int(row, "ICount");
  // The new count takes its sign from the old one; for example, old -3 with 5 typed gives -5, and
  // old 4 with -2 typed gives 2. Old is never zero, because AddLines refuses zero counts.
  const qlonglong n = std::llabs(typed) * (old < 0 ? -1 : 1);
  MTE_List->SetValue(row, "ICount", n);
  MTE_List->SetValue(row, "InPrice", f.atcePrice->Value().ToVariant());
  // The total keeps the count's sign, so a negative line has a negative amount.
  MTE_List->SetValue(row, "TotalMoney", (f.atceRPrice->Value() * n).ToVariant());
}

void TQTStorageBDFrm::btnDelGoodsClick() {
  const int row = DBG_List->CurrentRow();
  if (row < 0) return;
  if (!msg::Ask(U("确定删除选择商品吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  MTE_List->Delete(row);
}

void TQTStorageBDFrm::btnSaveClick() {
  if (MTE_List->IsEmpty()) {
    msg::Error(U("终止保存单据，无数据保存！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (txtTransNo->text().trimmed().isEmpty()) {
    msg::Error(U("单据编号不能为空！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  stock::TStockChangeDoc doc;
  doc.TransCode = txtTransNo->text().trimmed();
  doc.Date = dtpDate->date();
  doc.TypeCode = TypeCode();
  doc.Remark = txtRemark->text();
  doc.OperID = app::CurOperID;
  // Only the code, price, count and total of each line are posted, in that order in each doc line.
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    doc.Lines.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Cur(r, "InPrice"), MTE_List->Int(r, "ICount"),
                         MTE_List->Cur(r, "TotalMoney")});
  try {
    // On failure everything stays on the form so the save can be repeated.
    stock::PostStockChange(doc);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  msg::Info(U("单据保存完成！"), QString::fromUtf8(msg::kTitle), this);
  // The form is cleared only after a successful post; the type and date stay as they were.
  ClearAll();
}

void TQTStorageBDFrm::ClearAll() {
  StockInGoodsFrame1->Clear(false);
  StockInGoodsVFrame1->Clear(false);
  MTE_List->EmptyTable();
  txtRemark->clear();
  MakeTransNo();
  static_cast<TEntryFrame*>(Frames->currentWidget())->EntryBox()->setFocus();
}

void TQTStorageBDFrm::btnPreviewClick() {
  if (MTE_List->IsEmpty()) return;
  // The values are copied now, so the report's variables do not read the widgets later.
  const QString no = txtTransNo->text(), day = DateText(dtpDate->date()), remark = txtRemark->text(),
                type = ComboBox1->currentText(), oper = app::CurOperID;
  TReport rpt;
  rpt.SetDataSet(MTE_List);
  rpt.SetVariables([=](const QString& n) -> QVariant {
    if (n == U("单号")) return no;
    if (n == U("开单日期")) return day;
    if (n == U("备注信息")) return remark;
    if (n == U("操作员")) return oper;
    if (n == U("变动类型")) return type;
    return QVariant();
  });
  // When the template cannot be loaded, nothing is shown.
  if (rpt.LoadFromFile(report::ReportPath("QTStorageBD"))) rpt.Preview(this);
}

// The close button and any other close through reject ask before unsaved lines are dropped; the
// default answer is no.
void TQTStorageBDFrm::reject() {
  if (!MTE_List->IsEmpty() &&
      !msg::Ask(U("单据未保存，确定关闭窗口吗？"), false, QString::fromUtf8(msg::kTitle), this))
    return;
  TBaseFrm::reject();
}

bool TQTStorageBDFrm::FormKeyDown(QKeyEvent* e) {
  if (e->modifiers() == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_F6: SetAddMode(0); return true;
      case Qt::Key_F7: SetAddMode(1); return true;
      default: break;
    }
  }
  // F5 and F4 act as clicks on the save and preview buttons.
  if (ui::ClickBoundButton(e, {{Qt::Key_F5, btnSave}, {Qt::Key_F4, btnPreview}})) return true;
  return TBaseFrm::FormKeyDown(e);
}
