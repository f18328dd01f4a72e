/*
 * Edits one goods style, as header fields, together with its colour and size variants. The
 * variants are held in the TMemTable MTE_List and edited in a grid over it. FTag 0 creates a style
 * and FTag 1 edits FStyleID. The constructor loads the lookup lists, and when editing also the
 * style, inside ui::TryRead. Variant codes come from stock::MakeGoodsID whenever a colour or size
 * is committed or the matrix button is used. FillCode gives each new code the category limits
 * FIMax/FIMin, which are set by the category picker and by LoadStyle. Saving validates the header
 * and every row, then calls stock::SaveGoodsStyle. It then reloads a TGoodsMngFrm parent and
 * either clears the form for the next style or, when editing, closes.
 */
#include "goods_edit_frm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "define_fun.h"
#include "goods_mng_frm.h"
#include "goods_post.h"
#include "mem_table.h"
#include "msg.h"
#include "sys_set.h"
#include "tree_fill.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Returns one string per result row, or an empty list when the query yields no result set. It
// feeds the grid's pick lists.
QStringList Names(const QString& sql, const QString& field) {
  QStringList out;
  for (PResultSet rs = RunSql(sql); rs && !rs->Eof(); rs->Next()) out << rs->Str(field);
  return out;
}
}  // namespace

TGoodsEditFrm::TGoodsEditFrm(QWidget* parent, int tag, const QString& styleID) : TBaseFrm(parent) {
  FTag = tag;
  FStyleID = styleID;
  setWindowTitle(U("商品资料编辑"));
  setObjectName("TGoodsEditFrm");
  resize(960, 640);
  auto* lay = new QVBoxLayout(this);

  // --- the style
  auto* head = new QGridLayout;
  // Each pair takes two grid columns, with the label at col*2 and the widget next to it, giving
  // three pairs per row.
  auto place = [&](QWidget* label, QWidget* w, int row, int col) {
    head->addWidget(label, row, col * 2);
    head->addWidget(w, row, col * 2 + 1);
  };
  txtStyleID = new TLabeledEdit(U("商品款号："), this);
  txtStyleID->setObjectName("txtStyleID");
  txtStyleID->setMaxLength(20);
  // The filter watches focus-out to run the duplicate style check (see eventFilter).
  txtStyleID->installEventFilter(this);
  txtGoods = new TLabeledEdit(U("商品名称："), this);
  txtGoods->setObjectName("txtGoods");
  txtGoods->setMaxLength(50);
  cbbBrand = new QComboBox(this);
  cbbBrand->setObjectName("cbbBrand");
  cbTreeGoods = new TTreeCombo(this);
  cbTreeGoods->setObjectName("cbTreeGoods");
  txtSession = new TLabeledEdit(U("季    节："), this);
  txtSession->setObjectName("txtSession");
  txtSession->setMaxLength(20);
  cbbUnit = new QComboBox(this);
  cbbUnit->setObjectName("cbbUnit");
  // The unit is editable: the preset units are only suggestions, and any text is saved.
  cbbUnit->setEditable(true);
  cbbUnit->addItems({U("件"), U("套"), U("条"), U("个"), U("包"), U("双")});
  cbbUnit->setCurrentText(U("件"));
  auto money = [&](const char* name) {
    auto* e = new TCurrencyEdit(this);
    e->setObjectName(name);
    // Every price box is limited to 0 through 1e9.
    e->SetRange(0, 1e9);  // no negative prices
    return e;
  };
  aceTagPrice = money("aceTagPrice");
  aceInprice = money("aceInprice");
  aceSalePrice1 = money("aceSalePrice1");
  aceSalePrice2 = money("aceSalePrice2");
  aceSalePrice3 = money("aceSalePrice3");
  aceSalePrice4 = money("aceSalePrice4");
  CheckBox1 = new QCheckBox(U("商品款号自动生成"), this);
  CheckBox1->setObjectName("CheckBox1");
  place(txtStyleID->EditLabel(), txtStyleID, 0, 0);
  head->addWidget(CheckBox1, 0, 2, 1, 2);
  place(txtGoods->EditLabel(), txtGoods, 1, 0);
  place(new QLabel(U("商品品牌："), this), cbbBrand, 1, 1);
  place(new QLabel(U("商品类别："), this), cbTreeGoods, 1, 2);
  place(txtSession->EditLabel(), txtSession, 2, 0);
  place(new QLabel(U("单    位："), this), cbbUnit, 2, 1);
  place(new QLabel(U("吊 牌 价："), this), aceTagPrice, 2, 2);
  place(new QLabel(U("上次进价："), this), aceInprice, 3, 0);
  place(new QLabel(U("售   价1："), this), aceSalePrice1, 3, 1);
  place(new QLabel(U("售   价2："), this), aceSalePrice2, 3, 2);
  place(new QLabel(U("售   价3："), this), aceSalePrice3, 4, 0);
  place(new QLabel(U("售    价4："), this), aceSalePrice4, 4, 1);
  lay->addLayout(head);
  for (QWidget* w : std::initializer_list<QWidget*>{txtStyleID, txtGoods, cbbBrand, cbTreeGoods, txtSession, cbbUnit,
                                                    aceTagPrice, aceInprice, aceSalePrice1, aceSalePrice2,
                                                    aceSalePrice3, aceSalePrice4})
    OnMyKeyPress(w);

  // --- the variants
  auto* box = new QGroupBox(U("商品详细信息(按“Delete”键可删除选择记录，按“+”或“F5”键可以新建记录)"), this);
  auto* boxLay = new QHBoxLayout(box);
  auto* pick = new QVBoxLayout;
  lstColors = new QListWidget(box);
  lstColors->setObjectName("lstColors");
  lstSizes = new QListWidget(box);
  lstSizes->setObjectName("lstSizes");
  lstColors->setMaximumWidth(130);
  lstSizes->setMaximumWidth(130);
  pick->addWidget(new QLabel(U("颜色："), box));
  pick->addWidget(lstColors, 3);
  pick->addWidget(new QLabel(U("尺码："), box));
  pick->addWidget(lstSizes, 2);
  btnMatrix = new QPushButton(U("生成颜色×尺码"), box);
  btnMatrix->setObjectName("btnMatrix");
  btnMatrix->setAutoDefault(false);
  btnMatrix->setToolTip(U("为勾选的每个颜色和尺码组合添加一条明细"));
  pick->addWidget(btnMatrix);
  boxLay->addLayout(pick);
  MTE_List = new TMemTable(this);
  // MyID holds the database ID of a variant that is already stored and stays null for new rows.
  // OldGoodsID keeps the code as loaded and is passed to the save with the row.
  MTE_List->AddField("ColorName", TFieldType::String, 50);
  MTE_List->AddField("SizeName", TFieldType::String, 50);
  MTE_List->AddField("GoodsID", TFieldType::String, 60);
  MTE_List->AddField("barcode", TFieldType::String, 60);
  MTE_List->AddField("MaxCount", TFieldType::Integer);
  MTE_List->AddField("MinCount", TFieldType::Integer);
  MTE_List->AddField("IsStop", TFieldType::Boolean);
  MTE_List->AddField("MyID", TFieldType::Integer);
  MTE_List->AddField("OldGoodsID", TFieldType::String);
  // The code as last accepted, put back when a blank one is typed.
  MTE_List->AddField("PrevGoodsID", TFieldType::String);
  DBGridEh_List = new TDataGrid(box);
  DBGridEh_List->setObjectName("DBGridEh_List");
  // Committing a colour or a size regenerates the row's code and limits through FillCode.
  DBGridEh_List->AddColumn("ColorName", U("颜色"), 90)
      .PickList(Names("select * from colorInfo Order By colorname", "ColorName"))
      .FooterCount(U("合计：0条"))
      .OnCommit([this](int row) { ColorSizeCommitted(row); });
  DBGridEh_List->AddColumn("SizeName", U("尺码"), 70)
      .PickList(Names("select * from SizeInfo Order By sizename", "SizeName"))
      .OnCommit([this](int row) { ColorSizeCommitted(row); });
  DBGridEh_List->AddColumn("GoodsID", U("商品编码"), 140).OnCommit([this](int row) { GoodsIDCommitted(row); });
  DBGridEh_List->AddColumn("barcode", U("对应条码"), 140);
  DBGridEh_List->AddColumn("MaxCount", U("库存|上限"), 60);
  DBGridEh_List->AddColumn("MinCount", U("库存|下限"), 60);
  DBGridEh_List->AddColumn("IsStop", U("停售"), 45).CheckBox();
  DBGridEh_List->SetReadOnly(false);
  DBGridEh_List->SetSortable(false);
  DBGridEh_List->SetDataSet(MTE_List);
  boxLay->addWidget(DBGridEh_List, 1);
  lay->addWidget(box, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BitBtn1 = new QPushButton(U("保存"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(U("取消"), this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  lay->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, &TGoodsEditFrm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnMatrix, &QPushButton::clicked, this, &TGoodsEditFrm::btnMatrixClick);
  connect(CheckBox1, &QCheckBox::clicked, this, &TGoodsEditFrm::CheckBox1Click);
  connect(cbTreeGoods, &TTreeCombo::NodeChosen, this, &TGoodsEditFrm::cbTreeGoodsChange);
  // Only when adding does the tag price fill all four sale prices; when editing, they are left
  // alone.
  connect(aceTagPrice, &TCurrencyEdit::ValueChanged, this, [this](Money m) {
    if (FTag != 0) return;
    for (TCurrencyEdit* e : {aceSalePrice1, aceSalePrice2, aceSalePrice3, aceSalePrice4}) e->SetValue(m);
  });
  // Codes already in the grid were derived from the old style ID. The warning appears once per
  // stay in the field, because eventFilter resets styleWarned_ on focus-out.
  connect(txtStyleID, &QLineEdit::textEdited, this, [this] {
    if (styleWarned_ || MTE_List->IsEmpty()) return;
    styleWarned_ = true;
    msg::Warn(U("修改款号后请检查下面商品编号是否与款号对应！"));
  });

  // --- on show
  CheckBox1->setChecked(SysSet().FbAutoStyleID);
  // A new style starts with the next automatic style ID when that setting is on.
  if (SysSet().FbAutoStyleID && FTag == 0) txtStyleID->setText(stock::NextAutoStyleID());
  // The limits stay 0 until a category is chosen or loaded.
  FIMax = FIMin = 0;
  // A style that cannot be read is not saved over: only 取消 is left.
  if (!ui::TryRead(this, [this] {
        // Lists load first, because LoadStyle selects the brand and the category from them.
        LoadLists();
        if (FTag == 1) LoadStyle();
      }))
    BitBtn1->setEnabled(false);
}

void TGoodsEditFrm::LoadLists() {
  cbTreeGoods->ClearTree();
  LoadCategoryList();
  FillTreeCombo("0", nullptr, cbTreeGoods);
  cbTreeGoods->Tree()->expandAll();
  cbbBrand->clear();
  for (PResultSet rs = RunSql("select * from BrandInfo order by BrandID"); rs && !rs->Eof(); rs->Next())
    cbbBrand->addItem(rs->Str("Brand"), rs->Str("BrandID"));
  // No brand is preselected; BitBtn1Click refuses to save until one is chosen.
  cbbBrand->setCurrentIndex(-1);
  lstColors->clear();
  for (PResultSet rs = RunSql("select * from colorInfo order by colorID"); rs && !rs->Eof(); rs->Next()) {
    auto* item = new QListWidgetItem(rs->Str("ColorName"), lstColors);
    // Checkable items; btnMatrixClick reads which ones are checked.
    item->setCheckState(Qt::Unchecked);
  }
  lstSizes->clear();
  for (PResultSet rs = RunSql("select * from SizeInfo order by SizeID"); rs && !rs->Eof(); rs->Next()) {
    auto* item = new QListWidgetItem(rs->Str("SizeName"), lstSizes);
    item->setCheckState(Qt::Unchecked);
  }
}

void TGoodsEditFrm::LoadStyle() {
  // When editing, the style ID is fixed.
  txtStyleID->setEnabled(false);
  PResultSet rs = RunSql("select T1.*,Brand from GoodsInfo T1 left join BrandInfo T2 on T1.BrandID=T2.BrandID "
                         "where T1.StyleID=:sid",
                         {FStyleID});
  if (!rs) return;
  txtStyleID->setText(rs->Str("StyleID"));
  txtGoods->setText(rs->Str("GoodsName"));
  txtSession->setText(rs->Str("Season"));
  // The brand is matched by BrandID with MatchFixedString, which ignores case. If no brand
  // matches, the index is -1 and no brand is shown.
  cbbBrand->setCurrentIndex(cbbBrand->findData(rs->Str("BrandID"), Qt::UserRole, Qt::MatchFixedString));
  // The style keeps its own unit; the category only gives the limits of new rows.
  cbbUnit->setCurrentText(rs->Str("Unit"));
  aceTagPrice->SetValue(rs->Cur("TagPrice"));
  aceInprice->SetValue(rs->Cur("InPrice"));
  aceSalePrice1->SetValue(rs->Cur("SalePrice1"));
  aceSalePrice2->SetValue(rs->Cur("SalePrice2"));
  aceSalePrice3->SetValue(rs->Cur("SalePrice3"));
  aceSalePrice4->SetValue(rs->Cur("SalePrice4"));
  cbTreeGoods->SetCode(rs->Str("CategoryID"));
  // Only the limits are taken from the category; the stored unit stays untouched.
  SetCategoryLimits(rs->Str("CategoryID"));
  // OldGoodsID and PrevGoodsID both start as the stored code.
  for (PResultSet d = RunSql("select * from GoodsDetailInfo where StyleID=:sid", {FStyleID}); d && !d->Eof(); d->Next())
    MTE_List->Append({{"ColorName", d->Str("ColorName")},
                      {"SizeName", d->Str("SizeName")},
                      {"GoodsID", d->Str("GoodsID")},
                      {"barcode", d->Str("Barcode")},
                      {"MaxCount", d->Int("Maxcount")},
                      {"MinCount", d->Int("Mincount")},
                      {"IsStop", d->Bool("IsStop")},
                      {"MyID", d->Field("ID")},
                      {"OldGoodsID", d->Str("GoodsID")},
                      {"PrevGoodsID", d->Str("GoodsID")}});
}

// A category that is not found gives limits of 0.
void TGoodsEditFrm::SetCategoryLimits(const QString& code) {
  PResultSet rs = RunSql("select * from goodscategory  where categoryid=:cid", {code});
  FIMax = rs ? rs->Int("MaxCount") : 0;
  FIMin = rs ? rs->Int("MinCount") : 0;
}

void TGoodsEditFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  if (shown_) return;
  shown_ = true;
  (FTag == 1 ? static_cast<QWidget*>(txtGoods) : txtStyleID)->setFocus();
}

// ---------------------------------------------------------------- header

void TGoodsEditFrm::cbTreeGoodsChange(const QString& code) {
  // A blank goods name takes the category's name.
  if (txtGoods->text().isEmpty()) txtGoods->setText(cbTreeGoods->currentText());
  PResultSet rs = RunSql("select * from goodscategory  where categoryid=:cid", {code});
  if (rs) {
    // The category's unit replaces the current one. If the category is not found, the unit is
    // cleared and FIMax/FIMin keep their previous values.
    cbbUnit->setCurrentText(rs->Str("unit"));
    FIMax = rs->Int("MaxCount");
    FIMin = rs->Int("MinCount");
  } else {
    cbbUnit->setCurrentText(QString());
  }
}

void TGoodsEditFrm::CheckBox1Click() {
  // The choice is stored in the system settings, so it applies to later dialogs too.
  SysSet().FbAutoStyleID = CheckBox1->isChecked();
  SysSet().SaveAutoStyleID();
  if (CheckBox1->isChecked() && FTag == 0) txtStyleID->setText(stock::NextAutoStyleID());
}

void TGoodsEditFrm::txtStyleIDExit() {
  if (FTag != 0) return;
  const QString sid = txtStyleID->text().trimmed();
  if (sid.isEmpty()) return;
  // Only new styles are checked. A non-null result is treated as a style that already exists.
  if (RunSql("select StyleID from GoodsInfo where StyleID=:sid order by StyleID", {sid})) {
    msg::Error(U("此商品款号已经存在，请更换！"));
    txtStyleID->setFocus();
  }
}

bool TGoodsEditFrm::eventFilter(QObject* o, QEvent* e) {
  if (o == txtStyleID && e->type() == QEvent::FocusOut) {
    // Leaving the field re-arms the one-time warning from the textEdited handler.
    styleWarned_ = false;
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    QWidget* to = QApplication::focusWidget();
    // Saving checks the number itself; leaving for a message box or another
    // window is no leaving.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && to != BitBtn1 && to != BitBtn2 &&
        to && to->window() == this)
      txtStyleIDExit();
  }
  return TBaseFrm::eventFilter(o, e);
}

// ---------------------------------------------------------------- grid

bool TGoodsEditFrm::GridHasFocus() const {
  // True only when the focus widget is an item view that is DBGridEh_List itself or lies inside
  // it.
  QWidget* f = QApplication::focusWidget();
  if (!qobject_cast<QAbstractItemView*>(f)) return false;
  for (QWidget* w = f; w; w = w->parentWidget())
    if (w == DBGridEh_List) return true;
  return false;
}

int TGoodsEditFrm::AppendRow() {
  // A row without a style ID could not get a code, so adding one is refused and -1 is returned.
  if (txtStyleID->text().trimmed().isEmpty()) {
    msg::Error(U("请填写款号！"));
    return -1;
  }
  const int row = MTE_List->Append({{"IsStop", false}, {"MaxCount", 0}, {"MinCount", 0}});
  DBGridEh_List->SetCurrentRow(row);
  return row;
}

void TGoodsEditFrm::DeleteRow() {
  const int row = DBGridEh_List->CurrentRow();
  if (row < 0) return;
  if (!msg::Ask(U("确定删除此记录吗？"), false)) return;
  // Only rows already stored (edit mode with a MyID) go through VariantDeleteRefusal and
  // DeleteVariant. A refusal or an error keeps the row; new rows are just removed from the table.
  if (FTag == 1 && !MTE_List->IsNull(row, "MyID")) {
    const qint64 id = MTE_List->Int(row, "MyID");
    const QString why = stock::VariantDeleteRefusal(id);
    if (!why.isEmpty()) {
      msg::Error(why);
      return;
    }
    try {
      stock::DeleteVariant(id);  // at once, not waiting for 保存
    } catch (const EDbError& e) {
      msg::Error(e.Text());
      return;
    }
  }
  MTE_List->Delete(row);
}

void TGoodsEditFrm::FillCode(int row) {
  // Called on every colour or size commit. It overwrites the code, the PrevGoodsID, the barcode
  // when FbAutoBarCode is set, and both limits with the current category limits, replacing
  // anything typed there earlier.
  const QString code =
      stock::MakeGoodsID(txtStyleID->text(), MTE_List->Str(row, "ColorName"), MTE_List->Str(row, "SizeName"));
  MTE_List->SetValue(row, "GoodsID", code);
  MTE_List->SetValue(row, "PrevGoodsID", code);
  if (SysSet().FbAutoBarCode) MTE_List->SetValue(row, "barcode", code);
  MTE_List->SetValue(row, "MaxCount", FIMax);
  MTE_List->SetValue(row, "MinCount", FIMin);
}

void TGoodsEditFrm::ColorSizeCommitted(int row) { FillCode(row); }

void TGoodsEditFrm::GoodsIDCommitted(int row) {
  const QString code = MTE_List->Str(row, "GoodsID").trimmed();
  if (code.isEmpty()) {
    msg::Error(U("请填写商品编号！"));
    // A blank code is replaced by PrevGoodsID, the last accepted code.
    MTE_List->SetValue(row, "GoodsID", MTE_List->Value(row, "PrevGoodsID"));
    return;
  }
  // A code that matches another row, ignoring case, shows a message, but the typed code still
  // stands and becomes PrevGoodsID.
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    if (r != row && MTE_List->Str(r, "GoodsID").trimmed().compare(code, Qt::CaseInsensitive) == 0) {
      msg::Error(U("请填写商品编号！"));
      break;
    }
  MTE_List->SetValue(row, "PrevGoodsID", code);
}

// Adds one row for each checked colour × checked size pair that is not already in the grid,
// ignoring case. For example, 2 colours × 3 sizes with one pair already present adds 5 rows.
// Returns the number added, or -1 when there is no style ID or nothing is checked.
int TGoodsEditFrm::btnMatrixClick() {
  if (txtStyleID->text().trimmed().isEmpty()) {
    msg::Error(U("请填写款号！"));
    txtStyleID->setFocus();
    return -1;
  }
  QStringList colors, sizes;
  for (int i = 0; i < lstColors->count(); ++i)
    if (lstColors->item(i)->checkState() == Qt::Checked) colors << lstColors->item(i)->text();
  for (int i = 0; i < lstSizes->count(); ++i)
    if (lstSizes->item(i)->checkState() == Qt::Checked) sizes << lstSizes->item(i)->text();
  if (colors.isEmpty() || sizes.isEmpty()) {
    msg::Error(U("请勾选颜色和尺码！"));
    return -1;
  }
  int added = 0;
  for (const QString& c : colors)
    for (const QString& s : sizes) {
      bool have = false;
      for (int r = 0; r < MTE_List->RecordCount() && !have; ++r)
        have = MTE_List->Str(r, "ColorName").compare(c, Qt::CaseInsensitive) == 0 &&
               MTE_List->Str(r, "SizeName").compare(s, Qt::CaseInsensitive) == 0;
      if (have) continue;
      const int row = MTE_List->Append({{"ColorName", c}, {"SizeName", s}, {"IsStop", false}});
      FillCode(row);
      ++added;
    }
  return added;
}

bool TGoodsEditFrm::FormKeyDown(QKeyEvent* e) {
  if (GridHasFocus()) {
    const int k = e->key();
    // Keypad plus or a bare F5 adds a row and a bare Delete deletes one; these bindings apply only
    // while the grid has the focus.
    if ((k == Qt::Key_Plus && (e->modifiers() & Qt::KeypadModifier)) || (k == Qt::Key_F5 && !e->modifiers())) {
      AppendRow();
      return true;
    }
    if (k == Qt::Key_Delete && !e->modifiers()) {
      DeleteRow();
      return true;
    }
    if (k == Qt::Key_Escape) return true;  // Esc does not close while the grid has the focus
  }
  return TBaseFrm::FormKeyDown(e);
}

// ---------------------------------------------------------------- saving

void TGoodsEditFrm::BitBtn1Click() {
  // The checks run in order: style ID, category, brand, name, then at least one row. The first
  // failure focuses its field.
  if (txtStyleID->text().trimmed().isEmpty()) {
    msg::Error(U("请填写商品款号！"));
    txtStyleID->setFocus();
    return;
  }
  if (cbTreeGoods->currentText().isEmpty()) {
    msg::Error(U("请选择商品类别！"));
    cbTreeGoods->setFocus();
    return;
  }
  if (cbbBrand->currentIndex() < 0) {
    msg::Error(U("请选择商品品牌！"));
    cbbBrand->setFocus();
    return;
  }
  if (txtGoods->text().trimmed().isEmpty()) {
    msg::Error(U("请填写商品名称！"));
    txtGoods->setFocus();
    return;
  }
  if (MTE_List->IsEmpty()) {
    msg::Error(U("请填写商品详细信息！"));
    return;
  }
  QVector<stock::TGoodsVariant> rows;
  for (int r = 0; r < MTE_List->RecordCount(); ++r) {
    stock::TGoodsVariant v;
    // MyID 0 marks a row that has not been stored yet.
    v.MyID = MTE_List->IsNull(r, "MyID") ? 0 : MTE_List->Int(r, "MyID");
    v.ColorName = MTE_List->Str(r, "ColorName");
    v.SizeName = MTE_List->Str(r, "SizeName");
    v.GoodsID = MTE_List->Str(r, "GoodsID").trimmed();
    v.Barcode = MTE_List->Str(r, "barcode");
    // The limits are read as 64-bit values so they can be checked against 0 and kMaxLineCount
    // before the narrowing casts below.
    const qlonglong maxCount = MTE_List->Int(r, "MaxCount"), minCount = MTE_List->Int(r, "MinCount");
    v.IsStop = MTE_List->Bool(r, "IsStop");
    v.OldGoodsID = MTE_List->Str(r, "OldGoodsID");
    if (v.ColorName.trimmed().isEmpty() || v.SizeName.trimmed().isEmpty() || v.GoodsID.isEmpty()) {
      msg::Error(U("请完整填写信息！"));
      // The failing row becomes the current one so it can be corrected.
      DBGridEh_List->SetCurrentRow(r);
      return;
    }
    if (maxCount < 0 || minCount < 0) {
      msg::Error(U("库存上限和下限不能为负数！"));
      DBGridEh_List->SetCurrentRow(r);
      return;
    }
    if (maxCount > kMaxLineCount || minCount > kMaxLineCount) {
      msg::Error(U("库存上限和下限不能超过%1！").arg(kMaxLineCount));
      DBGridEh_List->SetCurrentRow(r);
      return;
    }
    v.MaxCount = static_cast<int>(maxCount);
    v.MinCount = static_cast<int>(minCount);
    rows << v;
  }
  if (FTag == 1) {
    // Checked only when editing; a result of 0 or more is the index of the offending row.
    const int bad = stock::FindGoodsIDConflict(rows);
    if (bad >= 0) {
      msg::Error(U("此商品编号已经存在，请更换！"));
      DBGridEh_List->SetCurrentRow(bad);
      return;
    }
  }

  stock::TGoodsStyle s;
  s.StyleID = txtStyleID->text();
  s.GoodsName = txtGoods->text();
  s.CategoryID = cbTreeGoods->Code();
  s.BrandID = cbbBrand->currentData().toString();
  s.Season = txtSession->text();
  s.Unit = cbbUnit->currentText();
  s.TagPrice = aceTagPrice->Value();
  s.InPrice = aceInprice->Value();
  s.SalePrice1 = aceSalePrice1->Value();
  s.SalePrice2 = aceSalePrice2->Value();
  s.SalePrice3 = aceSalePrice3->Value();
  s.SalePrice4 = aceSalePrice4->Value();
  try {
    // The third argument is true for a new style.
    stock::SaveGoodsStyle(s, rows, FTag == 0);
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    // When adding, if the style ID now exists, the failure is taken as a style ID clash and the
    // style ID field takes the focus.
    if (FTag == 0 && stock::StyleExists(s.StyleID)) txtStyleID->setFocus();
    return;
  }

  // A TGoodsMngFrm parent is reloaded with an empty argument.
  if (auto* list = qobject_cast<TGoodsMngFrm*>(FParentFrm)) list->LoadData("");
  ClearEntries();
  // The next automatic ID is filled in after clearing, because ClearEntries empties the style ID.
  if (CheckBox1->isChecked() && FTag == 0) txtStyleID->setText(stock::NextAutoStyleID());
  if (FTag == 1) {
    msg::Info(U("保存完成！"));
    accept();
    return;
  }
  txtStyleID->setFocus();
}

void TGoodsEditFrm::ClearEntries() {
  // Season, brand, unit and category stay for the next style.
  txtStyleID->clear();
  txtGoods->clear();
  for (TCurrencyEdit* e : {aceTagPrice, aceInprice, aceSalePrice1, aceSalePrice2, aceSalePrice3, aceSalePrice4})
    e->SetValue(Money());
  // The grid rows and the colour and size checks are cleared, so the next style starts with no
  // variants.
  MTE_List->EmptyTable();
  for (QListWidget* l : {lstColors, lstSizes})
    for (int i = 0; i < l->count(); ++i) l->item(i)->setCheckState(Qt::Unchecked);
}
