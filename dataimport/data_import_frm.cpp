/*
 * Builds the 数据导入 window and drives an import through dataimport's functions. The user chooses a
 * file (and, for a workbook, a sheet); ReadFile loads it into sheet_, Preview turns it into plan_,
 * and ShowPlan and ShowRows put the plan into the grid a page at a time. Changing the kind or the
 * file empties plan_. Import reads the file again and posts it, and the plan it returns replaces
 * the one shown. Busy locks the inputs and shows progress while these long steps run on the
 * window's own thread.
 */
#include "data_import_frm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "data_grid.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "tool_bar.h"
#include "window_registry.h"

using namespace dataimport;

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Text colours of grid rows by verdict; Update rows keep the grid's default colour.
const QColor kErrorText(200, 0, 0);
const QColor kSkipText(120, 120, 120);
const QColor kAddText(0, 110, 0);
}  // namespace

TDataImportFrm::TDataImportFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("数据导入"));
  setObjectName("TDataImportFrm");
  resize(1000, 640);
  auto* lay = new QVBoxLayout(this);

  auto* form = new QGridLayout;
  cbKind = new QComboBox(this);
  cbKind->setObjectName("cbKind");
  for (TKind k : {TKind::Goods, TKind::Members, TKind::Suppliers, TKind::Stock})
    cbKind->addItem(KindName(k), static_cast<int>(k));
  txtFile = new QLineEdit(this);
  txtFile->setObjectName("txtFile");
  txtFile->setPlaceholderText(U("Excel 工作簿（.xlsx）或 CSV 文件（UTF-8 或 GB18030）"));
  btnBrowse = new QPushButton(U("浏览..."), this);
  btnBrowse->setAutoDefault(false);
  cbSheet = new QComboBox(this);
  cbSheet->setObjectName("cbSheet");
  cbSheet->setEnabled(false);
  rbSkip = new QRadioButton(U("跳过"), this);
  rbUpdate = new QRadioButton(U("更新"), this);
  rbSkip->setChecked(true);
  auto* group = new QButtonGroup(this);
  group->addButton(rbSkip);
  group->addButton(rbUpdate);
  chkCreate = new QCheckBox(U("自动添加不存在的商品类别、品牌、颜色和尺码"), this);
  chkGoodOnly = new QCheckBox(U("文件有错误行时，只导入正确的行"), this);
  form->addWidget(new QLabel(U("导入内容："), this), 0, 0);
  form->addWidget(cbKind, 0, 1);
  form->addWidget(new QLabel(U("工作表："), this), 0, 2);
  form->addWidget(cbSheet, 0, 3);
  form->addWidget(new QLabel(U("文件："), this), 1, 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(txtFile, 1);
  fileRow->addWidget(btnBrowse);
  form->addLayout(fileRow, 1, 1, 1, 3);
  form->addWidget(new QLabel(U("已有的记录："), this), 2, 0);
  auto* exist = new QHBoxLayout;
  exist->addWidget(rbSkip);
  exist->addWidget(rbUpdate);
  exist->addSpacing(20);
  exist->addWidget(chkCreate);
  exist->addStretch();
  form->addLayout(exist, 2, 1, 1, 3);
  form->addWidget(chkGoodOnly, 3, 1, 1, 3);
  form->setColumnStretch(1, 2);
  form->setColumnStretch(3, 1);
  lay->addLayout(form);

  auto* bar = new QHBoxLayout;
  btnPreview = ui::AddBarButton(bar, this, U("预览[F5]"), 0, Qt::StrongFocus);
  btnImport = ui::AddBarButton(bar, this, U("导入[F6]"), 0, Qt::StrongFocus);
  btnTemplate = ui::AddBarButton(bar, this, U("保存模板[F7]"), 0);
  btnExport = ui::AddBarButton(bar, this, U("导出结果[F8]"), 0);
  chkErrorsOnly = new QCheckBox(U("只看错误行"), this);
  bar->addWidget(chkErrorsOnly);
  bar->addStretch();
  btnClose = ui::AddBarButton(bar, this, U("关闭"), 0);
  lay->addLayout(bar);

  lblResult = new QLabel(this);
  lblResult->setObjectName("lblResult");
  lblResult->setStyleSheet("font-weight: bold;");
  lblNotes = new QLabel(this);
  lblNotes->setObjectName("lblNotes");
  lblNotes->setWordWrap(true);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setTextVisible(true);
  pbProgress->hide();
  lay->addWidget(lblResult);
  lay->addWidget(lblNotes);
  lay->addWidget(pbProgress);

  DBGridEh1 = new TDataGrid(this);
  DBGridEh1->setObjectName("DBGridEh1");
  // The grid rows hold the verdict as text, so the colour is chosen by comparing that text with
  // VerdictText.
  DBGridEh1->SetRowStyle([](const TMemTable& t, int row, QColor* fg, QColor*) {
    const QString v = t.Str(row, "verdict");
    if (v == VerdictText(TVerdict::Error)) *fg = kErrorText;
    else if (v == VerdictText(TVerdict::Skip)) *fg = kSkipText;
    else if (v == VerdictText(TVerdict::Add)) *fg = kAddText;
  });
  lay->addWidget(DBGridEh1, 1);
  // With the plan still empty, this gives the grid its three fixed columns and puts the prompt in
  // the label.
  ShowPlan();

  OnMyKeyPress(txtFile);
  connect(btnBrowse, &QPushButton::clicked, this, &TDataImportFrm::btnBrowseClick);
  connect(btnPreview, &QPushButton::clicked, this, &TDataImportFrm::btnPreviewClick);
  connect(btnImport, &QPushButton::clicked, this, &TDataImportFrm::btnImportClick);
  connect(btnTemplate, &QPushButton::clicked, this, [this] { btnTemplateClick(); });
  connect(btnExport, &QPushButton::clicked, this, &TDataImportFrm::btnExportClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(chkErrorsOnly, &QCheckBox::toggled, this, [this] { ShowRows(); });
  connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  // Only a typed change reads the sheets again: SetFile clears the modified flag, so leaving the
  // box without editing keeps the current plan.
  connect(txtFile, &QLineEdit::editingFinished, this, [this] {
    if (txtFile->isModified()) SetFile(txtFile->text());
  });
  // The kinds were added before the signal was connected, so this sets chkCreate for the first
  // kind by hand.
  KindChanged();
  ApplyRights(this);
}

// A plan built for another kind does not fit that kind's columns, so it is dropped; chkCreate is
// enabled only for goods.
void TDataImportFrm::KindChanged() {
  chkCreate->setEnabled(static_cast<TKind>(cbKind->currentData().toInt()) == TKind::Goods);
  plan_ = TPlan();
  ShowPlan();
}

// createMissing is false for every kind but goods, even if the box was left ticked. The remark
// carries the file name without its folder, e.g. in/stock.xlsx gives 数据导入：stock.xlsx.
TOptions TDataImportFrm::Options() const {
  TOptions o;
  o.kind = static_cast<TKind>(cbKind->currentData().toInt());
  o.update = rbUpdate->isChecked();
  o.createMissing = o.kind == TKind::Goods && chkCreate->isChecked();
  o.goodRowsOnly = chkGoodOnly->isChecked();
  o.remark = U("数据导入：") + QFileInfo(txtFile->text().trimmed()).fileName();
  return o;
}

// The sheet box is enabled only when a workbook has more than one sheet; with one sheet it still
// holds that name, and ReadFile passes it on.
void TDataImportFrm::SetFile(const QString& path) {
  txtFile->setText(path);
  txtFile->setModified(false);
  cbSheet->clear();
  cbSheet->setEnabled(false);
  QStringList names;
  QString error;
  // A workbook offers its sheets; anything else has none (its error comes
  // with the preview).
  if (XlsxSheetNames(path.trimmed(), &names, &error)) {
    cbSheet->addItems(names);
    cbSheet->setEnabled(names.size() > 1);
  }
  plan_ = TPlan();
  ShowPlan();
}

// Uses Qt's own dialog, run through ui::ExecModal; a cancel or an empty choice leaves the file as
// it was.
void TDataImportFrm::btnBrowseClick() {
  QFileDialog dlg(this, U("选择要导入的文件"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setNameFilters({U("电子表格 (*.xlsx *.csv *.txt)"), U("所有文件 (*)")});
  if (ui::ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  SetFile(dlg.selectedFiles().first());
  btnPreview->setFocus();
}

// With on, the bar starts as a busy indicator (range 0..0) until Progress sets a real range, and
// pending events other than user input run so the locked state is painted before the long step
// starts.
void TDataImportFrm::Busy(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnPreview, btnImport, btnTemplate, btnExport, btnClose, btnBrowse,
                                                   cbKind, txtFile})
    w->setEnabled(!on);
  pbProgress->setVisible(on);
  if (on) {
    pbProgress->setRange(0, 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

// Redraws at most once every 100 ms, except that done >= total always shows. The value is in
// tenths of a percent, e.g. 250 of 2000 rows gives 125. The timer is static, so the limit is
// shared by every call.
void TDataImportFrm::Progress(const QString& step, qint64 done, qint64 total) {
  static QElapsedTimer last;
  if (last.isValid() && last.elapsed() < 100 && done < total) return;
  last.start();
  pbProgress->setRange(0, 1000);
  pbProgress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
  pbProgress->setFormat(step + U("：%1 / %2").arg(done).arg(total));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// HeaderTest lets the reader find the header row of the chosen kind. On failure the read error
// replaces the plan, so the label shows it as well as the message box.
bool TDataImportFrm::ReadFile() {
  const QString path = txtFile->text().trimmed();
  if (path.isEmpty()) {
    msg::Info(U("请选择要导入的文件！"), QString::fromUtf8(msg::kTitle), this);
    txtFile->setFocus();
    return false;
  }
  QString error;
  const TKind kind = static_cast<TKind>(cbKind->currentData().toInt());
  const bool ok = ReadSheet(path, cbSheet->currentText(), &sheet_, &error, HeaderTest(kind),
                            [this](qint64 done, qint64 total) { Progress(U("读取文件"), done, total); });
  if (!ok) {
    plan_ = TPlan();
    plan_.error = error;
    ShowPlan();
    msg::Error(error, QString::fromUtf8(msg::kTitle), this);
  }
  return ok;
}

// A database error while checking becomes the plan's error, so it shows in the label and the
// message box; Busy(false) follows whatever the preview gave.
void TDataImportFrm::btnPreviewClick() {
  Busy(true);
  if (ReadFile()) {
    try {
      plan_ = Preview(sheet_, Options(), [this](const QString& s, qint64 d, qint64 t) { Progress(s, d, t); });
    } catch (const EDbError& e) {
      plan_ = TPlan();
      plan_.error = e.Text();
    }
    ShowPlan();
    if (!plan_.error.isEmpty()) msg::Error(plan_.error, QString::fromUtf8(msg::kTitle), this);
  }
  Busy(false);
}

// Asks before anything is read. The file is read again here, so the rows posted are the file's
// contents now, and the plan shown afterwards is the one Import built.
void TDataImportFrm::btnImportClick() {
  if (txtFile->text().trimmed().isEmpty()) {
    msg::Info(U("请选择要导入的文件！"), QString::fromUtf8(msg::kTitle), this);
    txtFile->setFocus();
    return;
  }
  const TOptions opt = Options();
  if (!msg::Ask(U("确定要导入%1吗？").arg(KindName(opt.kind)), false, QString::fromUtf8(msg::kTitle), this)) return;
  Busy(true);
  if (!ReadFile()) {
    Busy(false);
    return;
  }
  const TImportResult r = Import(sheet_, opt, [this](const QString& s, qint64 d, qint64 t) { Progress(s, d, t); });
  plan_ = r.plan;
  Busy(false);
  ShowPlan();
  // Set after ShowPlan, so Import's message replaces the summary that ShowPlan wrote into the
  // label.
  lblResult->setText(r.message);
  if (r.ok) msg::Info(r.message, QString::fromUtf8(msg::kTitle), this);
  else msg::Error(r.message, QString::fromUtf8(msg::kTitle), this);
}

// With an empty path the dialog proposes the kind's name plus 导入模板.xlsx; a given path is written
// without asking.
void TDataImportFrm::btnTemplateClick(const QString& given) {
  const TKind kind = static_cast<TKind>(cbKind->currentData().toInt());
  QString path = given;
  if (path.isEmpty()) {
    QFileDialog dlg(this, U("保存导入模板"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters({U("Excel 工作簿 (*.xlsx)")});
    dlg.setDefaultSuffix("xlsx");
    dlg.selectFile(KindName(kind) + U("导入模板.xlsx"));
    if (ui::ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    path = dlg.selectedFiles().first();
  }
  QString error;
  if (!WriteTemplate(kind, path, &error)) msg::Error(error, QString::fromUtf8(msg::kTitle), this);
  else msg::Info(U("模板已保存：") + path, QString::fromUtf8(msg::kTitle), this);
}

// Refuses when the plan has no rows; otherwise the export is left to the grid.
void TDataImportFrm::btnExportClick() {
  if (plan_.rows.isEmpty()) {
    msg::Info(U("没有数据可导出！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  DBGridEh1->ExportData(this);
}

// Rebuilds the grid for the plan: three fixed columns, then one field cN for each stored title in
// file order, with N the title's index in plan_.titles; the first two columns stay frozen. The
// label shows the plan's error if there is one, else a prompt for an empty plan, else the format,
// sheet, header line and counts.
void TDataImportFrm::ShowPlan() {
  // Only an xlsx file has a sheet name to tell.
  const QString where = sheet_.format == "xlsx" ? U("（工作表“%1”）").arg(sheet_.sheetName) : QString();
  if (!plan_.error.isEmpty()) lblResult->setText(plan_.error);
  else if (plan_.rows.isEmpty()) lblResult->setText(U("选择要导入的内容和文件，按“预览”查看每一行的检查结果，再按“导入”。"));
  else lblResult->setText(U("文件格式：%1%2，列标题在第%3行；%4").arg(sheet_.format, where).arg(plan_.headerLine).arg(Summary(plan_)));
  lblNotes->setText(plan_.notes.join("\n"));
  lblNotes->setVisible(!plan_.notes.isEmpty());
  DBGridEh1->ClearColumns();
  DBGridEh1->AddColumn("line", U("行号"), 50).FooterText(U("合计"));
  DBGridEh1->AddColumn("verdict", U("结果"), 50).FooterCount(U("0条"));
  DBGridEh1->AddColumn("reason", U("原因"), 280);
  for (int i = 0; i < plan_.titles.size(); ++i) DBGridEh1->AddColumn(QString("c%1").arg(i), plan_.titles[i], 90);
  DBGridEh1->SetFrozenCols(2);
  DBGridEh1->UpdateColumns();
  ShowRows();
}

// shown_ maps grid row k to plan row shown_[k]; with 只看错误行 ticked it keeps only Error rows. An
// empty list clears the grid instead of giving it a fetch with nothing to return.
void TDataImportFrm::ShowRows() {
  shown_.clear();
  const bool errorsOnly = chkErrorsOnly->isChecked();
  for (int i = 0; i < plan_.rows.size(); ++i)
    if (!errorsOnly || plan_.rows[i].verdict == TVerdict::Error) shown_.push_back(i);
  if (shown_.empty()) {
    DBGridEh1->SetData(nullptr);
    return;
  }
  QStringList fields{"line", "verdict", "reason"};
  for (int i = 0; i < plan_.titles.size(); ++i) fields << QString("c%1").arg(i);
  auto columns = std::make_shared<const TColumns>(fields);
  // Rows are made from the plan as the grid shows them, a page at a time.
  auto fetch = [this, columns](int offset, int limit) -> PResultSet {
    std::vector<QVector<QVariant>> out;
    // A negative limit means every row from offset on; otherwise end is clamped, e.g. offset 100
    // and limit 50 over 120 shown rows give rows 100..119.
    const int end = limit < 0 ? static_cast<int>(shown_.size()) : std::min<int>(shown_.size(), offset + limit);
    for (int k = offset; k < end; ++k) {
      const int i = shown_[k];
      const TRowVerdict& v = plan_.rows[i];
      QVector<QVariant> row{v.line, VerdictText(v.verdict), v.reason};
      // dataRows maps a plan row to its sheet row; a missing index gives -1, and rows.value then
      // gives a default-constructed row.
      const TRow& src = sheet_.rows.value(plan_.dataRows.value(i, -1));
      // Cells are taken from the sheet columns recorded together with the titles, so field cN
      // lines up with plan_.titles[N].
      for (int c : plan_.sheetCols) {
        const TSheetCell* cell = src.At(c);
        row << (cell ? QVariant(cell->text) : QVariant(QString()));
      }
      out.push_back(std::move(row));
    }
    if (out.empty()) return nullptr;
    return std::make_shared<TResultSet>(columns, std::move(out));
  };
  // The first page is built now; the grid gets the full row count and calls fetch for later pages.
  DBGridEh1->SetLazyData(fetch(0, TMemTable::kPageRows), static_cast<int>(shown_.size()), fetch);
}

// F5 to F8 click the matching bar button; other keys go to the base window.
bool TDataImportFrm::FormKeyDown(QKeyEvent* e) {
  if (ui::ClickBoundButton(e, {{Qt::Key_F5, btnPreview}, {Qt::Key_F6, btnImport}, {Qt::Key_F7, btnTemplate},
                                {Qt::Key_F8, btnExport}}))
    return true;
  return TBaseFrm::FormKeyDown(e);
}

// The mode argument is ignored; the window opens through TBaseFrm::ShowFrm.
void RegisterDataImportWindows() {
  RegisterWindow("TDataImportFrm", [](QWidget* p, int) { TBaseFrm::ShowFrm<TDataImportFrm>(p); });
}
