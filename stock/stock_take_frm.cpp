/*
 * Two stock-take windows that collect counted quantities and post them through PostStockTake, plus
 * the table, columns and printing they share. TStoragePDFrm counts variant by variant: a code is
 * looked up by typed search or the goods picker and fills the entry box. Its count fields are
 * chained, so a new book stock sets the count, the count sets the difference, and the difference
 * sets its value; Add then keeps one line per variant in the memory table. TAllPDFrm loads every
 * variant on sale with the count equal to the book stock and lets only the count column be edited.
 * It keeps its footer sums itself, adjusting them per edit and recomputing them only when the
 * loaded rows or the filter change.
 */
#include "stock_take_frm.h"

#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "display_format.h"
#include "mem_table.h"
#include "msg.h"
#include "oper.h"
#include "report.h"
#include "stock_query.h"
#include "stock_in_goods_frame.h"
#include "stock_take_post.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

// Works for any edit type with setReadOnly and setFocusPolicy and returns the same pointer, so a
// new TCurrencyEdit or TNumEdit can be made read-only inside the put call.
template <class E>
E* ReadOnlyNum(E* e) {
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

}  // namespace

// Prints the stock-take lines through the "storagepd" report: an empty pdfPath opens a preview,
// otherwise a PDF is written to that path. Returns false when the report file does not load. The
// template's "单据编号" gets transCode and "盘点日期" the current time from NowText.
bool PrintStockTakeLines(QWidget* owner, const TMemTable* rows, const QString& transCode, const QString& pdfPath) {
  TReport rpt;
  rpt.SetDataSet(rows);
  rpt.SetVariables([transCode](const QString& n) -> QVariant {
    if (n == U("单据编号")) return transCode;
    if (n == U("盘点日期")) return NowText();
    return QVariant();
  });
  if (!rpt.LoadFromFile(report::ReportPath("storagepd"))) return false;
  return pdfPath.isEmpty() ? rpt.Preview(owner) : rpt.ExportPdf(pdfPath);
}

// Both windows define their memory table here, so the field names match the rows FullStockTakeRows
// returns and the fields PostStockTake lines are built from.
void DefineStockTakeTable(TMemTable* t) {
  t->AddField("GoodsID", TFieldType::String, 30);
  t->AddField("GoodsName", TFieldType::String, 50);
  t->AddField("StyleID", TFieldType::String, 20);
  t->AddField("ColorName", TFieldType::String, 20);
  t->AddField("SizeName", TFieldType::String, 10);
  t->AddField("Unit", TFieldType::String, 10);
  t->AddField("TagPrice", TFieldType::Currency);
  t->AddField("CostPrice", TFieldType::Float);
  t->AddField("StorageCount", TFieldType::Integer);
  t->AddField("PDCount", TFieldType::Float);
  t->AddField("CYCount", TFieldType::Integer);
  t->AddField("TotalMoney", TFieldType::Currency);
}

// Shared column set; each window then adds its own footers and edit rules on top of it.
void DefineStockTakeColumns(TDataGrid* g) {
  g->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计"));
  g->AddColumn("GoodsName", U("商品名称"), 130);
  g->AddColumn("StyleID", U("款号"), 80);
  g->AddColumn("ColorName", U("颜色"), 60);
  g->AddColumn("SizeName", U("尺码"), 50);
  g->AddColumn("Unit", U("单位"), 40);
  g->AddColumn("TagPrice", U("吊牌价"), 70).Format(U("￥0.00"));
  g->AddColumn("CostPrice", U("成本价"), 70).Format(U("￥0.00"));
  g->AddColumn("StorageCount", U("库存数量"), 70).Format("0");
  g->AddColumn("PDCount", U("盘点数量"), 70).Format("0");
  g->AddColumn("CYCount", U("差异数量"), 70).Format("0");
  g->AddColumn("TotalMoney", U("差异金额"), 90).Format(U("￥0.00"));
}

// ---------------------------------------------------------------- counting

TStoragePDFrm::TStoragePDFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("库存盘点"));
  setObjectName("TStoragePDFrm");
  resize(1000, 640);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnSave = ui::AddBarButton(bar, this, U("保存单据"), 0);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 0);
  btnPrint = ui::AddBarButton(bar, this, U("打印预览"), 0);
  btnAll = ui::AddBarButton(bar, this, U("全面盘点"), 0);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  lblTransCode = new QLabel(this);
  bar->addWidget(lblTransCode);
  lay->addLayout(bar);

  auto* box = new QGroupBox(U("盘点商品"), this);
  auto* g = new QGridLayout(box);
  // Each caption takes an even grid column and its edit the odd column to its right, so col 0 to 3
  // uses grid columns 0 to 7; the label's buddy lets its shortcut focus the edit.
  auto put = [&](int row, int col, const char* caption, QWidget* w) {
    auto* l = new QLabel(U(caption), box);
    l->setBuddy(w);
    g->addWidget(l, row, col * 2, Qt::AlignRight);
    g->addWidget(w, row, col * 2 + 1);
  };
  txtGoodsID = new TButtonEdit(box);
  txtGoodsID->setObjectName("txtGoodsID");
  txtGoodsID->setMaxLength(30);
  put(0, 0, "商品编码：", txtGoodsID);
  txtGoodsName = ReadOnlyEdit(box);
  put(0, 1, "商品名称：", txtGoodsName);
  txtStyleID = ReadOnlyEdit(box);
  put(0, 2, "款    号：", txtStyleID);
  txtBrand = ReadOnlyEdit(box);
  put(0, 3, "品    牌：", txtBrand);
  txtColor = ReadOnlyEdit(box);
  put(1, 0, "颜    色：", txtColor);
  txtSize = ReadOnlyEdit(box);
  put(1, 1, "尺    码：", txtSize);
  txtUnit = ReadOnlyEdit(box);
  put(1, 2, "单    位：", txtUnit);
  txtCategory = ReadOnlyEdit(box);
  put(1, 3, "类    别：", txtCategory);
  aceTagPrice = ReadOnlyNum(new TCurrencyEdit(box));
  put(2, 0, "吊 牌 价：", aceTagPrice);
  aceCostPrice = ReadOnlyNum(new TCurrencyEdit(box));
  put(2, 1, "成 本 价：", aceCostPrice);
  cneStorageCount = ReadOnlyNum(new TNumEdit(box, 0));
  put(2, 2, "库存数量：", cneStorageCount);
  cnePDNum = new TNumEdit(box, 1);
  cnePDNum->setObjectName("cnePDNum");
  // The count cannot be negative; whole numbers and the upper limit are checked in btnAddClick.
  cnePDNum->SetRange(0, 1e9);
  put(3, 0, "盘点数量：", cnePDNum);
  cneCYNum = ReadOnlyNum(new TNumEdit(box, 0));
  put(3, 1, "差异数量：", cneCYNum);
  aceTotalMoney = ReadOnlyNum(new TCurrencyEdit(box));
  put(3, 2, "金    额：", aceTotalMoney);
  btnAdd = new QPushButton(U("添加"), box);
  btnDel = new QPushButton(U("删除"), box);
  btnDel->setFocusPolicy(Qt::NoFocus);
  // Neither is the dialog's default button: Enter in the code field looks up.
  btnAdd->setAutoDefault(false);
  btnDel->setAutoDefault(false);
  auto* bb = new QHBoxLayout;
  bb->addWidget(btnAdd);
  bb->addWidget(btnDel);
  // Add and Delete take the last caption and edit columns of row 3, next to the amount.
  g->addLayout(bb, 3, 6, 1, 2);
  // Only the edit columns (1, 3, 5, 7) stretch; the captions keep their width.
  for (int c = 1; c < 8; c += 2) g->setColumnStretch(c, 1);
  lay->addWidget(box);

  MTE_List = new TMemTable(this);
  DefineStockTakeTable(MTE_List);
  DBG_List = new TDataGrid(this);
  DBG_List->setObjectName("DBG_List");
  DefineStockTakeColumns(DBG_List);
  // Here the footers sum the book stock and the difference value of every line.
  DBG_List->Column(DBG_List->ColumnOf("StorageCount")).FooterSum("0");
  DBG_List->Column(DBG_List->ColumnOf("TotalMoney")).FooterSum(U("￥0.00"));
  DBG_List->SetDataSet(MTE_List);
  DBG_List->SetShowRecNo(true);
  lay->addWidget(DBG_List, 1);
  // Tab runs code, count, Add, the order of entering one line.
  setTabOrder(txtGoodsID, cnePDNum);
  setTabOrder(cnePDNum, btnAdd);

  OnMyKeyPress(cnePDNum);
  connect(txtGoodsID, &TButtonEdit::ButtonClick, this, &TStoragePDFrm::txtGoodsIDButtonClick);
  connect(txtGoodsID, &QLineEdit::textEdited, this, [this](const QString& t) {
    // Upper-case input; a changed code forgets the variant looked up.
    if (t != t.toUpper()) {
      const int pos = txtGoodsID->cursorPosition();
      txtGoodsID->setText(t.toUpper());
      txtGoodsID->setCursorPosition(pos);
    }
    // FGoodsID non-empty means a variant was looked up; any edit of the code clears that variant
    // and its fields, keeping only what was typed, so Add cannot store the old variant under a new
    // code.
    if (!FGoodsID.isEmpty()) {
      const QString keep = txtGoodsID->text();
      ClearEntry();
      txtGoodsID->setText(keep);
    }
  });
  // The linked count fields.
  connect(cneStorageCount, &TNumEdit::ValueChanged, this, [this](double v) { cnePDNum->SetValue(v); });
  // Difference = count minus book; for example book 5 and count 8 give 3.
  connect(cnePDNum, &TNumEdit::ValueChanged, this,
          [this](double v) { cneCYNum->SetValue(v - cneStorageCount->Value()); });
  connect(cneCYNum, &TNumEdit::ValueChanged, this, [this](double v) {
    // The difference is rounded to a whole number and valued at FCostPrice by StockTakeValue, the
    // same function btnAddClick uses for the stored line.
    aceTotalMoney->SetValue(stock::StockTakeValue(static_cast<qlonglong>(std::llround(v)), FCostPrice));
  });
  connect(btnAdd, &QPushButton::clicked, this, &TStoragePDFrm::btnAddClick);
  connect(btnDel, &QPushButton::clicked, this, &TStoragePDFrm::btnDelClick);
  connect(btnSave, &QPushButton::clicked, this, &TStoragePDFrm::btnSaveClick);
  connect(btnExport, &QPushButton::clicked, this, &TStoragePDFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TStoragePDFrm::btnPrintClick);
  connect(btnAll, &QPushButton::clicked, this, &TStoragePDFrm::btnAllClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  // Each window gets a fresh "PD" transaction code for today, shown in the bar.
  FTransCode = GetTransCode("PD", QDate::currentDate());
  lblTransCode->setText(U("单据编号：") + FTransCode);
}

void TStoragePDFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // Only the first show focuses the code field; later shows keep the focus where it was.
  if (!shown_) {
    shown_ = true;
    txtGoodsID->setFocus();
  }
}

void TStoragePDFrm::txtGoodsIDKeyPress() {
  // Blank input does nothing; otherwise a typed search matches style, code, name, barcode or
  // initials.
  const QString text = txtGoodsID->text().trimmed();
  if (text.isEmpty()) return;
  PResultSet rs = stock::FindStockGoods(text, true);
  if (!rs) {
    msg::Error(U("无此商品信息！"), QString::fromUtf8(msg::kTitle), this);
    txtGoodsID->setFocus();
    txtGoodsID->selectAll();
    return;
  }
  // More than one match opens the goods picker pre-filled with the same text, so the user chooses;
  // exactly one match fills the entry directly.
  if (rs->RecordCount() > 1) {
    txtGoodsIDButtonClick();
    return;
  }
  FillGoods(rs);
}

void TStoragePDFrm::txtGoodsIDButtonClick() {
  // Without a registered picker the button does nothing.
  if (!EntrySeams().pickGoods) return;
  const QString id = EntrySeams().pickGoods(this, 0, txtGoodsID->text().trimmed());
  if (id.isEmpty()) return;
  // The picked code is looked up exactly (typed false), so only that variant is returned.
  PResultSet rs = stock::FindStockGoods(id, false);
  if (!rs) {
    msg::Error(U("无此商品信息！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  FillGoods(rs);
}

void TStoragePDFrm::FillGoods(const PResultSet& rs) {
  // FGoodsID is set first; it marks the entry as looked up for btnAddClick and the textEdited
  // handler.
  FGoodsID = rs->Str("GoodsID");
  txtGoodsID->setText(FGoodsID);
  txtGoodsName->setText(rs->Str("GoodsName"));
  txtStyleID->setText(rs->Str("StyleID"));
  txtBrand->setText(rs->Str("Brand"));
  txtCategory->setText(rs->Str("Category"));
  txtUnit->setText(rs->Str("Unit"));
  txtColor->setText(rs->Str("ColorName"));
  txtSize->setText(rs->Str("SizeName"));
  aceTagPrice->SetValue(rs->Cur("TagPrice"));
  // The cost price is kept as a double for the difference value; the edit shows it converted to
  // Money.
  FCostPrice = rs->Real("CostPrice");
  aceCostPrice->SetValue(Money::FromDouble(FCostPrice));
  // Setting the book stock also moves the count to it through the linked fields; the explicit
  // count and zero difference below give the same state.
  cneStorageCount->SetValue(rs->Int("CurStorageCount"));
  cnePDNum->SetValue(rs->Int("CurStorageCount"));
  cneCYNum->SetValue(0);
  // Focus moves to the count with its text selected, so the counted number can be typed over it.
  cnePDNum->setFocus();
  cnePDNum->selectAll();
}

void TStoragePDFrm::btnAddClick() {
  if (txtGoodsID->text().trimmed().isEmpty() || FGoodsID.isEmpty()) {
    // A code typed but never looked up is no variant yet.
    msg::Error(U("请选择盘点商品！"), QString::fromUtf8(msg::kTitle), this);
    txtGoodsID->setFocus();
    return;
  }
  const double pd = cnePDNum->Value();
  // Counts must be whole: 7.5 is refused with MsgCountNotWhole and focus returns to the count.
  if (pd != std::floor(pd)) {
    msg::Error(stock::MsgCountNotWhole(), QString::fromUtf8(msg::kTitle), this);
    cnePDNum->setFocus();
    return;
  }
  if (pd > static_cast<double>(kMaxLineCount)) {
    msg::Error(LineCountTooLargeText(), QString::fromUtf8(msg::kTitle), this);
    cnePDNum->setFocus();
    return;
  }
  const qlonglong book = cneStorageCount->IntValue();
  const qlonglong count = static_cast<qlonglong>(pd);
  // A count equal to the book stock has no difference and is refused, so every line added has a
  // non-zero CYCount.
  if (count == book) {
    msg::Error(U("库存数量与盘点数量一致，如果需要盘点请修正盘点数量！"), QString::fromUtf8(msg::kTitle), this);
    cnePDNum->setFocus();
    return;
  }
  // A variant counted again replaces its line: one count per variant.
  int row = -1;
  // GoodsID is compared case-insensitively; if several rows match, the last one is replaced.
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    if (MTE_List->Str(r, "GoodsID").compare(FGoodsID, Qt::CaseInsensitive) == 0) row = r;
  // The line is built from the entry fields. For example, with book 5 and count 8, CYCount is 3
  // and TotalMoney is StockTakeValue(3, cost price).
  const QVariantMap v{{"GoodsID", FGoodsID},
                      {"GoodsName", txtGoodsName->text()},
                      {"StyleID", txtStyleID->text()},
                      {"ColorName", txtColor->text()},
                      {"SizeName", txtSize->text()},
                      {"Unit", txtUnit->text()},
                      {"TagPrice", aceTagPrice->Value().ToVariant()},
                      {"CostPrice", FCostPrice},
                      {"StorageCount", book},
                      {"PDCount", static_cast<double>(count)},
                      {"CYCount", count - book},
                      {"TotalMoney", stock::StockTakeValue(count - book, FCostPrice).ToVariant()}};
  if (row < 0) {
    row = MTE_List->Append(v);
  } else {
    for (auto it = v.begin(); it != v.end(); ++it) MTE_List->SetValue(row, it.key(), it.value());
  }
  // The added or replaced line becomes current; the entry is then cleared for the next code.
  DBG_List->SetCurrentRow(row);
  ClearEntry();
  txtGoodsID->setFocus();
}

void TStoragePDFrm::btnDelClick() {
  const int row = DBG_List->CurrentRow();
  // With no current line nothing is asked or deleted.
  if (row < 0) return;
  if (!msg::Ask(U("确定删除选择商品吗？"), false, QString::fromUtf8(msg::kTitle), this)) return;
  MTE_List->Delete(row);
}

void TStoragePDFrm::ClearEntry() {
  FGoodsID.clear();
  FCostPrice = 0;
  // txtGoodsID is cast so every item in the braced list has the same QLineEdit* type, which the
  // range loop needs to deduce the list.
  for (QLineEdit* e : {static_cast<QLineEdit*>(txtGoodsID), txtGoodsName, txtStyleID, txtColor, txtSize, txtUnit,
                       txtBrand, txtCategory})
    e->clear();
  aceTagPrice->SetZero();
  aceCostPrice->SetZero();
  cneStorageCount->SetValue(0);
  cnePDNum->SetValue(0);
  cneCYNum->SetValue(0);
  aceTotalMoney->SetZero();
}

void TStoragePDFrm::ClearAll() {
  ClearEntry();
  MTE_List->EmptyTable();
  // After a save the window starts a new document under a new transaction code.
  FTransCode = GetTransCode("PD", QDate::currentDate());
  lblTransCode->setText(U("单据编号：") + FTransCode);
  txtGoodsID->setFocus();
}

void TStoragePDFrm::btnSaveClick() {
  // An empty list is refused before the question is asked.
  if (MTE_List->IsEmpty()) {
    msg::Error(stock::MsgNothingToSave(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (!msg::Ask(U("确定保存盘点数据吗？"), true, QString::fromUtf8(msg::kTitle), this)) return;
  QVector<stock::TStockTakeLine> lines;
  lines.reserve(MTE_List->RecordCount());
  // Every line goes to PostStockTake with its code, cost price, book stock and count.
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    lines.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Real(r, "CostPrice"), MTE_List->Int(r, "StorageCount"),
                     MTE_List->Real(r, "PDCount")});
  try {
    // On EDbError the message is shown and the lines stay in the window, so the save can be tried
    // again.
    stock::PostStockTake(lines, app::CurOperID);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  msg::Info(U("数据保存完成！"), QString::fromUtf8(msg::kTitle), this);
  ClearAll();
}

void TStoragePDFrm::btnExportClick() { DBG_List->ExportData(this); }

void TStoragePDFrm::btnPrintClick() {
  if (MTE_List->IsEmpty()) return;
  PrintStockTakeLines(this, MTE_List, FTransCode);
}

void TStoragePDFrm::btnAllClick() { ShowFrm<TAllPDFrm>(this); }

bool TStoragePDFrm::FormKeyDown(QKeyEvent* e) {
  // Enter counts from the main and the keypad keys, with no modifier or only the keypad one.
  const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
                     (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier);
  // Enter in the code field looks the code up instead of triggering a button.
  if (enter && focusWidget() == txtGoodsID) {
    txtGoodsIDKeyPress();
    return true;
  }
  if (enter && focusWidget() == btnAdd) {
    btnAddClick();
    return true;
  }
  if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
    // Delete deletes the current line whenever the focus is anywhere inside the list grid, found
    // by walking up the focus widget's parents.
    for (QWidget* w = focusWidget(); w; w = w->parentWidget())
      if (w == DBG_List) {
        btnDelClick();
        return true;
      }
  }
  // Every other key goes to the base form.
  return TBaseFrm::FormKeyDown(e);
}

// ---------------------------------------------------------------- full list

TAllPDFrm::TAllPDFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("库存全面盘点"));
  setObjectName("TAllPDFrm");
  resize(1100, 680);
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btnSave = ui::AddBarButton(bar, this, U("保存单据"), 0);
  btnExport = ui::AddBarButton(bar, this, U("导出数据"), 0);
  btnPrint = ui::AddBarButton(bar, this, U("打印单据"), 0);
  btnClose = ui::AddBarButton(bar, this, U("返回系统"), 0);
  bar->addStretch();
  bar->addWidget(new QLabel(U("过滤（商品编码、款号、名称）："), this));
  txtFilter = new QLineEdit(this);
  txtFilter->setObjectName("txtFilter");
  txtFilter->setClearButtonEnabled(true);
  bar->addWidget(txtFilter);
  lay->addLayout(bar);
  lblCaption = new QLabel(U("说明：请在表格“盘点数量”处填写实际盘点数量并按回车键确认"), this);
  lay->addWidget(lblCaption);

  MTE_List = new TMemTable(this);
  DefineStockTakeTable(MTE_List);
  DBG_List = new TDataGrid(this);
  DBG_List->setObjectName("DBG_List");
  DefineStockTakeColumns(DBG_List);
  // The footers are kept by the window: moved by each edit, never re-summed.
  for (const char* f : {"StorageCount", "PDCount", "CYCount", "TotalMoney"})
    DBG_List->Column(DBG_List->ColumnOf(f)).FooterText(QString()).Align(Qt::AlignRight);
  // Only PDCount is editable; each committed edit goes to PDCountCommit, which checks it and
  // updates the difference and footers.
  DBG_List->Column(DBG_List->ColumnOf("PDCount")).ReadOnly(false).OnCommit([this](int row) { PDCountCommit(row); });
  DBG_List->SetReadOnly(false);
  // Every column except PDCount is made read-only after the grid itself is made editable.
  for (int c = 0; c < DBG_List->ColumnCount(); ++c)
    if (DBG_List->Column(c).field != "PDCount") DBG_List->Column(c).ReadOnly(true);
  // The first nine columns, code through book stock, stay visible while scrolling to the count.
  DBG_List->SetFrozenCols(9);
  DBG_List->SetSortable(true);
  DBG_List->SetDataSet(MTE_List);
  lay->addWidget(DBG_List, 1);

  connect(txtFilter, &QLineEdit::textChanged, this, &TAllPDFrm::ApplyFilter);
  connect(btnSave, &QPushButton::clicked, this, &TAllPDFrm::btnSaveClick);
  connect(btnExport, &QPushButton::clicked, this, &TAllPDFrm::btnExportClick);
  connect(btnPrint, &QPushButton::clicked, this, &TAllPDFrm::btnPrintClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  ApplyRights(this);
  LoadData();
  // The transaction code is made after the rows load; it is used only for printing here.
  FTransCode = GetTransCode("PD", QDate::currentDate());
}

// Clears the haystack and the filter state because the rows were replaced, then sums every row.
// Those sums are kept as the all-row totals, and a filter still in the box is applied again.
void TAllPDFrm::LoadData() {
  MTE_List->LoadFrom(stock::FullStockTakeRows());
  haystack_.clear();
  lastFilter_.clear();
  lastRows_.clear();
  DBG_List->ClearRowFilter();
  Resum();
  allStorage_ = FSumStorage;
  allPD_ = FSumPD;
  allCY_ = FSumCY;
  allMoney_ = FSumMoney;
  if (!txtFilter->text().trimmed().isEmpty()) ApplyFilter(txtFilter->text());
}

// Builds one upper-cased search string per record: code, style and name joined by the 0x1f
// character. A typed term containing no 0x1f therefore matches inside one field, never across two.
void TAllPDFrm::MakeHaystack() {
  haystack_.clear();
  haystack_.reserve(MTE_List->RecordCount());
  const int fg = MTE_List->FieldIndex("GoodsID"), fn = MTE_List->FieldIndex("GoodsName"),
            fs = MTE_List->FieldIndex("StyleID");
  for (int r = 0; r < MTE_List->RecordCount(); ++r)
    haystack_.push_back((MTE_List->Value(r, fg).toString() + QChar(0x1f) + MTE_List->Value(r, fs).toString() +
                         QChar(0x1f) + MTE_List->Value(r, fn).toString())
                            .toUpper());
}

// Sums only the rows the grid shows: view row v maps through DataRowOf to record r, so with a
// filter only the matching rows count.
void TAllPDFrm::Resum() {
  FSumStorage = FSumPD = FSumCY = 0;
  FSumMoney = Money();
  const int n = DBG_List->RowCount();
  const int fs = MTE_List->FieldIndex("StorageCount"), fp = MTE_List->FieldIndex("PDCount"),
            fc = MTE_List->FieldIndex("CYCount"), fm = MTE_List->FieldIndex("TotalMoney");
  for (int v = 0; v < n; ++v) {
    const int r = DBG_List->DataRowOf(v);
    FSumStorage += MTE_List->Value(r, fs).toLongLong();
    FSumPD += static_cast<qlonglong>(MTE_List->Value(r, fp).toDouble());
    FSumCY += MTE_List->Value(r, fc).toLongLong();
    FSumMoney += MoneyOf(MTE_List->Value(r, fm));
  }
  ShowFooters();
}

void TAllPDFrm::ShowFooters() {
  DBG_List->Column(DBG_List->ColumnOf("StorageCount")).footerText = QString::number(FSumStorage);
  DBG_List->Column(DBG_List->ColumnOf("PDCount")).footerText = QString::number(FSumPD);
  DBG_List->Column(DBG_List->ColumnOf("CYCount")).footerText = QString::number(FSumCY);
  DBG_List->Column(DBG_List->ColumnOf("TotalMoney")).footerText = fmt::FormatMoney(U("￥0.00"), FSumMoney);
  // The view is repainted so the new footer texts appear at once.
  if (QWidget* v = DBG_List->View()) v->update();
  DBG_List->update();
}

void TAllPDFrm::ApplyFilter(const QString& text) {
  const QString t = text.trimmed().toUpper();
  // An empty filter shows all rows again and restores the all-row totals without re-summing.
  if (t.isEmpty()) {
    DBG_List->ClearRowFilter();
    lastFilter_.clear();
    lastRows_.clear();
    FSumStorage = allStorage_;
    FSumPD = allPD_;
    FSumCY = allCY_;
    FSumMoney = allMoney_;
    ShowFooters();
    return;
  } else {
    // The haystack is rebuilt when its size differs from the record count, for example after
    // LoadData cleared it.
    if (static_cast<int>(haystack_.size()) != MTE_List->RecordCount()) MakeHaystack();
    std::vector<int> rows;
    auto test = [&](int r) {
      if (r < static_cast<int>(haystack_.size()) && haystack_[r].contains(t)) rows.push_back(r);
    };
    // If the new text contains the previous one, only the previous matches are tested. For
    // example, after "AB" matched rows 2 and 9, "ABC" tests only those two.
    if (!lastFilter_.isEmpty() && t.contains(lastFilter_)) {
      for (int r : lastRows_) test(r);  // typing on: only the rows found so far
    } else {
      for (int r = 0; r < MTE_List->RecordCount(); ++r) test(r);
    }
    lastFilter_ = t;
    lastRows_ = rows;
    // The grid shows only the matching records; Resum then recomputes the footers over them.
    DBG_List->SetRowFilter(std::move(rows));
  }
  Resum();
}

void TAllPDFrm::PDCountCommit(int row) {
  const qlonglong book = MTE_List->Int(row, "StorageCount");
  const qlonglong oldCY = MTE_List->Int(row, "CYCount");
  const Money oldMoney = MTE_List->Cur(row, "TotalMoney");
  const double pd = MTE_List->Real(row, "PDCount");
  QString refusal;
  // A count that is not finite or not whole, or is negative, is refused: PDCount is set back to
  // book plus the old difference, the last accepted count. For example, with book 5 and old
  // difference -2 it returns to 3.
  if (!std::isfinite(pd) || pd != std::floor(pd)) refusal = stock::MsgCountNotWhole();
  else if (pd < 0) refusal = stock::MsgCountNegative();
  if (!refusal.isEmpty()) {
    MTE_List->SetValue(row, "PDCount", static_cast<double>(book + oldCY));
    msg::Error(refusal, QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // Difference = count minus book; for example book 5 and count 8 give 3, valued at the row's cost
  // price.
  const qlonglong cy = static_cast<qlonglong>(pd) - book;
  const Money money = stock::StockTakeValue(cy, MTE_List->Real(row, "CostPrice"));
  MTE_List->SetValue(row, "CYCount", cy);
  MTE_List->SetValue(row, "TotalMoney", money.ToVariant());
  // Since count minus book is the difference, both the count and difference sums move by the same
  // amount. Both the shown sums and the all-row totals are moved, so clearing the filter later
  // keeps the edit.
  FSumPD += cy - oldCY;
  FSumCY += cy - oldCY;
  FSumMoney += money - oldMoney;
  allPD_ += cy - oldCY;
  allCY_ += cy - oldCY;
  allMoney_ += money - oldMoney;
  ShowFooters();
}

void TAllPDFrm::btnSaveClick() {
  QVector<stock::TStockTakeLine> lines;
  const int fc = MTE_List->FieldIndex("CYCount");
  for (int r = 0; r < MTE_List->RecordCount(); ++r) {
    // Only rows whose count differs from the book stock are saved.
    if (MTE_List->Value(r, fc).toLongLong() == 0) continue;
    lines.push_back({MTE_List->Str(r, "GoodsID"), MTE_List->Real(r, "CostPrice"), MTE_List->Int(r, "StorageCount"),
                     MTE_List->Real(r, "PDCount")});
  }
  // With no difference anywhere nothing is posted.
  if (lines.isEmpty()) {
    msg::Error(stock::MsgNothingToSave(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  if (!msg::Ask(U("确定保存盘点数据吗？"), true, QString::fromUtf8(msg::kTitle), this)) return;
  try {
    stock::PostStockTake(lines, app::CurOperID);
  } catch (const EDbError& e) {
    msg::Error(e.Text(), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  msg::Info(U("数据保存完成！"), QString::fromUtf8(msg::kTitle), this);
  // After posting, the rows are loaded again and a new transaction code is made for the next
  // count.
  LoadData();
  FTransCode = GetTransCode("PD", QDate::currentDate());
}

void TAllPDFrm::btnExportClick() { DBG_List->ExportData(this); }

void TAllPDFrm::btnPrintClick() {
  // The printed stock-take is its differences: the rows whose count differs.
  TMemTable rows;
  // The temporary table has the same fields as MTE_List, so the values are copied field by field
  // by name.
  DefineStockTakeTable(&rows);
  const int fc = MTE_List->FieldIndex("CYCount");
  const QStringList names = MTE_List->FieldNames();
  for (int r = 0; r < MTE_List->RecordCount(); ++r) {
    if (MTE_List->Value(r, fc).toLongLong() == 0) continue;
    QVariantMap v;
    for (const QString& n : names) v[n] = MTE_List->Value(r, n);
    rows.Append(v);
  }
  // Nothing is printed when no row differs.
  if (rows.IsEmpty()) return;
  PrintStockTakeLines(this, &rows, FTransCode);
}

// No keys of its own; every key goes to the base form.
bool TAllPDFrm::FormKeyDown(QKeyEvent* e) { return TBaseFrm::FormKeyDown(e); }
