/*
 * Edits a report template as plain text on the left and shows it rendered on the right, using
 * made-up rows and variables chosen by the template's base name. FillSample builds the rows and
 * SampleVariables builds the variable callback; both are handed to a fresh TReport on each
 * refresh. Edits restart a 300 ms single-shot timer, so RefreshPreview runs only after typing
 * pauses. Saving goes through QSaveFile, and done() offers to save unsaved edits before closing.
 * TReportStyleFrm picks either the StockIO or the SaleIO template and opens the designer on its
 * path.
 */
#include "report_design_frm.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "app_env.h"
#include "mem_table.h"
#include "msg.h"
#include "sys_set.h"

namespace {
// Decodes the UTF-8 literals so the Chinese texts come out right whatever the source's local
// encoding is.
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

namespace report {

// Clears the table's fields first, so a table that is filled again gets one column set and not
// two. BillListRpt (any letter case) gets document-list columns; every other name gets goods
// lines.
void FillSample(const QString& templateName, TMemTable* t) {
  t->ClearFields();
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  if (templateName.compare("BillListRpt", Qt::CaseInsensitive) == 0) {
    t->AddField("transdate", TFieldType::String, 19);
    t->AddField("transtype", TFieldType::String, 20);
    t->AddField("transcode", TFieldType::String, 30);
    t->AddField("CSName", TFieldType::String, 50);
    t->AddField("transmoney", TFieldType::Currency);
    t->AddField("PaidMoney", TFieldType::Currency);
    t->AddField("OffersMoney", TFieldType::Currency);
    t->AddField("remark", TFieldType::String, 100);
    // Document numbers are a prefix, six date digits and a seven-digit serial.
    t->AppendValues({today + " 09:12:30", U("销售出库"), "XS" + QDate::currentDate().toString("yyMMdd") + "0000001",
                     U("张三"), 356.0, 356.0, 0.0, QString()});
    t->AppendValues({today + " 10:40:02", U("销售出库"), "XS" + QDate::currentDate().toString("yyMMdd") + "0000002",
                     U("李四"), 1280.0, 1000.0, 30.0, U("余款月底结")});
    // A return bill carries negative amounts, so sums in the template are shown with a credit in
    // them.
    t->AppendValues({today + " 15:05:47", U("销售退货"), "XT" + QDate::currentDate().toString("yyMMdd") + "0000001",
                     U("张三"), -89.0, -89.0, 0.0, QString()});
    return;
  }
  // Rows are consistent: RPrice is SalePrice × Rebate and TotalMoney is RPrice × ICount, e.g. 139
  // × 0.9 = 125.1 and 499 × 0.85 = 424.15.
  t->AddField("GoodsID", TFieldType::String, 30);
  t->AddField("GoodsName", TFieldType::String, 50);
  t->AddField("StyleID", TFieldType::String, 20);
  t->AddField("ColorName", TFieldType::String, 20);
  t->AddField("SizeName", TFieldType::String, 10);
  t->AddField("Unit", TFieldType::String, 10);
  t->AddField("TagPrice", TFieldType::Currency);
  t->AddField("SalePrice", TFieldType::Currency);
  t->AddField("InPrice", TFieldType::Currency);
  t->AddField("Rebate", TFieldType::Float);
  t->AddField("RPrice", TFieldType::Currency);
  t->AddField("ICount", TFieldType::Integer);
  t->AddField("TotalMoney", TFieldType::Currency);
  t->AddField("Remark", TFieldType::String, 100);
  t->AppendValues({"A0010101", U("纯棉圆领T恤"), "A001", U("白色"), "M", U("件"), 69.0, 59.0, 27.0, 1.0, 59.0, 2, 118.0, QString()});
  t->AppendValues({"A0040203", U("商务长袖衬衫"), "A004", U("蓝色"), "L", U("件"), 159.0, 139.0, 63.0, 0.9, 125.1, 1, 125.1, QString()});
  t->AppendValues({"A0120102", U("休闲西装"), "A012", U("黑色"), "XL", U("套"), 599.0, 499.0, 225.0, 0.85, 424.15, 1, 424.15, U("改裤长")});
}

// Answers every variable that the receipt, document and document-list templates use. Names that
// are not in the map give an invalid QVariant from QMap::value, which the report prints as empty
// text.
TReport::VarFn SampleVariables(const QString& templateName) {
  const TSysSetCls& s = SysSet();
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  const QString number = QDate::currentDate().toString("yyMMdd");
  // An empty company name in the settings falls back to a sample shop name, so the heading is
  // never blank.
  const QString shop = s.FComName.isEmpty() ? U("朔嘉服装店") : s.FComName;
  QMap<QString, QVariant> v;
  // Receipts.
  v[U("客户名称")] = U("张三");
  v[U("销售单号")] = "XS" + number + "0000001";
  v[U("收银员")] = app::CurOperName.isEmpty() ? U("系统管理员") : app::CurOperName;
  v[U("支付金额")] = "700.00";
  v[U("优惠金额")] = "0.25";
  v[U("找零")] = "32.50";
  v[U("标题")] = SlashLines(s.FSmallTitle);
  v[U("脚注")] = SlashLines(s.FSmallFooter);
  // Documents.
  const bool stock = templateName.compare("StockIO", Qt::CaseInsensitive) == 0;
  // StockIO is named as a purchase, BillListRpt as a sales summary, and any other name as a sales
  // issue.
  v[U("单据名称")] = stock ? U("采购进货单") : templateName.compare("BillListRpt", Qt::CaseInsensitive) == 0
                                                ? U("销售单统计") : U("销售出库单");
  v[U("单号")] = (stock ? "CG" : "XS") + number + "0000001";
  v[U("开单日期")] = today;
  v[U("客户电话")] = "0571-88888888  13800000000";
  v[U("客户地址")] = U("杭州市西湖区文三路 1 号");
  v[U("备注信息")] = U("样张");
  v[U("本单欠款")] = 0.0;
  v[U("累计欠款")] = 0.0;
  v[U("预付金额")] = 0.0;
  v[U("操作员")] = app::CurOperID.isEmpty() ? "000" : app::CurOperID;
  // On a purchase the own shop is the buyer and a sample supplier fills the unit fields; on a sale
  // the shop itself is the unit.
  if (stock) {
    v[U("购货单位")] = shop;
    v[U("购货单位电话")] = s.FComTel;
    v[U("购货单位地址")] = s.FComAddr;
    v[U("单位名称")] = U("样品供货商");
    v[U("单位电话")] = "0571-66666666  13900000000";
    v[U("单位地址")] = U("广州市白云区");
  } else {
    v[U("单位名称")] = shop;
    v[U("单位电话")] = s.FComTel;
    v[U("单位地址")] = s.FComAddr;
  }
  // Document list.
  v[U("开始日期")] = QDate::currentDate().addDays(1 - QDate::currentDate().day()).toString("yyyy-MM-dd");
  v[U("结束日期")] = today;
  v[U("客供名称")] = U("客户名称");
  v[U("应收应付")] = U("应收");
  v[U("实收实付")] = U("实收");
  // The map is captured by value, so the callback stays valid after this function returns.
  return [v](const QString& name) { return v.value(name); };
}

}  // namespace report

// --------------------------------------------------------- TReportDesignFrm

TReportDesignFrm::TReportDesignFrm(QWidget* parent, const QString& templatePath)
    : TBaseFrm(parent), path_(templatePath) {
  // "Pos581.txt" gives "Pos581"; this name selects the sample data and appears in the title.
  name_ = QFileInfo(templatePath).completeBaseName();
  setWindowTitle(U("报表样式设计 - %1").arg(name_));
  sample_ = new TMemTable(this);
  SetWidgetTag(sample_, -1);
  report::FillSample(name_, sample_);

  memTemplate = new QPlainTextEdit;
  memTemplate->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Sets a tab to the width of two spaces of the fixed font.
  memTemplate->setTabStopDistance(memTemplate->fontMetrics().horizontalAdvance(' ') * 2);
  imgPreview = new QLabel;
  imgPreview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scrPreview = new QScrollArea;
  scrPreview->setWidget(imgPreview);
  scrPreview->setWidgetResizable(true);
  scrPreview->setBackgroundRole(QPalette::Dark);
  auto* split = new QSplitter;
  split->addWidget(memTemplate);
  split->addWidget(scrPreview);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({620, 440});

  lblState = new QLabel;
  lblState->setWordWrap(true);
  btnSave = new QPushButton(U("保存"));
  btnPreview = new QPushButton(U("打印预览"));
  btnClose = new QPushButton(U("关闭"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblState, 1);
  buttons->addWidget(btnSave);
  buttons->addWidget(btnPreview);
  buttons->addWidget(btnClose);
  auto* main = new QVBoxLayout(this);
  main->addWidget(split, 1);
  main->addLayout(buttons);
  resize(1100, 720);

  // The template as it is on disk; a missing one starts empty and is created on saving.
  QFile f(path_);
  // A missing file leaves the editor empty; it is created on the first save.
  if (f.exists()) {
    if (f.open(QIODevice::ReadOnly)) {
      QStringDecoder dec(QStringDecoder::Utf8);
      memTemplate->setPlainText(dec(f.readAll()));
    } else {
      msg::Error(U("无法读取报表模板文件：") + QDir::toNativeSeparators(path_));
    }
  }
  // Loading the file must not count as an edit, or done() would ask to save an unchanged template.
  memTemplate->document()->setModified(false);

  // Each textChanged restarts the timer, so a fast typist triggers one render, not one per key.
  timer_.setSingleShot(true);
  timer_.setInterval(300);
  connect(&timer_, &QTimer::timeout, this, &TReportDesignFrm::RefreshPreview);
  connect(memTemplate, &QPlainTextEdit::textChanged, this, [this] { timer_.start(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
  connect(btnPreview, &QPushButton::clicked, this, &TReportDesignFrm::BtnPreviewClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  RefreshPreview();
}

TReportDesignFrm::~TReportDesignFrm() = default;

bool TReportDesignFrm::Modified() const { return memTemplate->document()->isModified(); }

void TReportDesignFrm::RefreshPreview() {
  // Stops a pending timer when this is called directly, so the same text is not rendered twice.
  timer_.stop();
  TReport r;
  // Errors go to lblState rather than to message boxes that would pop up while typing.
  r.ShowErrors = false;
  r.SetDataSet(sample_);
  r.SetVariables(report::SampleVariables(name_));
  pages_ = 0;
  previewError_.clear();
  if (memTemplate->toPlainText().trimmed().isEmpty()) {
    imgPreview->clear();
    lblState->setText(QFile::exists(path_) ? U("模板是空的。") : U("新模板：%1").arg(QDir::toNativeSeparators(path_)));
    return;
  }
  // pages_ stays 0 when loading fails; a loaded template that lays out no pages is treated the
  // same way and shows ErrorText.
  if (r.LoadFromText(memTemplate->toPlainText(), path_)) pages_ = r.PageCount();
  if (pages_ <= 0) {
    previewError_ = r.ErrorText();
    // Red marks an error; a successful render clears the style again.
    lblState->setStyleSheet("color: #c00000");
    lblState->setText(previewError_);
    return;
  }
  // The pages one under another, fitted to the preview's width.
  const int shown = std::min(pages_, 10);
  const double widthMm = r.Page().widthMm;
  const double avail = std::max(200, scrPreview->viewport()->width() - 24);
  // With a 440 px viewport, avail is 416; a 58 mm roll (2.28 in) gives about 182 dpi, while A4
  // (8.27 in) gives about 50, which is raised to 60.
  const double dpi = std::clamp(avail / (widthMm / 25.4), 60.0, 200.0);
  QList<QImage> imgs;
  int w = 0, h = 0;
  for (int i = 0; i < shown; ++i) {
    imgs << r.RenderPage(i, dpi);
    w = std::max(w, imgs.back().width());
    // Each page adds a 12 px gap below it; the canvas adds a 12 px top margin and 12 px on each
    // side.
    h += imgs.back().height() + 12;
  }
  QImage all(w + 24, h + 12, QImage::Format_RGB32);
  all.fill(QColor(128, 128, 128));
  QPainter p(&all);
  int y = 12;
  for (const QImage& im : imgs) {
    p.drawImage(12, y, im);
    y += im.height() + 12;
  }
  p.end();
  imgPreview->setPixmap(QPixmap::fromImage(all));
  lblState->setStyleSheet(QString());
  const QSizeF mm = r.PageSizeMm();
  // PageSizeMm gives the resolved length, so an auto-height receipt shows its real length.
  lblState->setText(U("共%1页，纸张 %2 × %3 毫米").arg(pages_).arg(mm.width(), 0, 'f', 0).arg(mm.height(), 0, 'f', 0));
}

bool TReportDesignFrm::BtnSaveClick() {
  // Creates the report folder if it does not exist, or the save could not open the file.
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves the old template as it was.
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly) || f.write(memTemplate->toPlainText().toUtf8()) < 0 || !f.commit()) {
    msg::Error(U("无法保存报表模板文件：") + QDir::toNativeSeparators(path_), QString::fromUtf8(msg::kTitle), this);
    return false;
  }
  // Clears the flag so done() does not ask again about text that is now on disk.
  memTemplate->document()->setModified(false);
  lblState->setText(U("已保存：") + QDir::toNativeSeparators(path_));
  return true;
}

void TReportDesignFrm::BtnPreviewClick() {
  // ShowErrors keeps its default here, so a template that fails to load gives a message, and no
  // preview opens.
  TReport r;
  r.SetDataSet(sample_);
  r.SetVariables(report::SampleVariables(name_));
  if (r.LoadFromText(memTemplate->toPlainText(), path_)) r.Preview(this);
}

void TReportDesignFrm::done(int r) {
  if (Modified()) {
    // When the answer is yes and the save fails, the early return keeps the dialog open so the
    // edits are not lost.
    if (msg::Ask(U("模板已修改，是否保存？"), true, QString::fromUtf8(msg::kTitle), this) && !BtnSaveClick()) return;
    // Clears the flag after a "no" too, so the close goes through without a second question.
    memTemplate->document()->setModified(false);
  }
  TBaseFrm::done(r);
}

// ---------------------------------------------------------- TReportStyleFrm

TReportStyleFrm::TReportStyleFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("报表样式设计"));
  auto* box = new QGroupBox(U("请选择要设计的报表"));
  rbStock = new QRadioButton(U("采购单设计"));
  rbSale = new QRadioButton(U("销售单设计"));
  rbStock->setChecked(true);
  auto* bl = new QVBoxLayout(box);
  bl->addWidget(rbStock);
  bl->addWidget(rbSale);
  btnDesign = new QPushButton(U("设计"));
  btnCancel = new QPushButton(U("取消"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnDesign);
  buttons->addWidget(btnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(box);
  main->addLayout(buttons);
  connect(btnDesign, &QPushButton::clicked, this, &TReportStyleFrm::BtnDesignClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns only the base name; ReportPath adds the report folder to it.
QString TReportStyleFrm::ChosenTemplate() const { return rbSale->isChecked() ? "SaleIO" : "StockIO"; }

void TReportStyleFrm::BtnDesignClick() {
  // The designer is given the full path of the template that was chosen.
  ShowFrm<TReportDesignFrm>(this, report::ReportPath(ChosenTemplate()));
}
