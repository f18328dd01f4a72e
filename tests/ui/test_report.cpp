// The report engine and its shipped templates, read back with pdftotext.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app_env.h"
#include "mem_table.h"
#include "modal.h"
#include "report.h"
#include "report_design_frm.h"
#include "sys_set.h"
#include "sys_set_frm.h"
#include "tavi_fixture.h"
#include "ui_helpers.h"

namespace {

// Shorthand used for every non-ASCII literal in these tests, reading the bytes as UTF-8.
QString U(const char* s) { return QString::fromUtf8(s); }

// A POS bill of three lines, as the POS screen's line table holds it.
void FillBill(TMemTable* t) {
  // The sum of TotalMoney over the three rows is 118 + 125.1 + 298.5 = 541.60, the total the
  // receipt test looks for in each printed receipt.
  t->AddField("GoodsID", TFieldType::String, 30);
  t->AddField("GoodsName", TFieldType::String, 50);
  t->AddField("StyleID", TFieldType::String, 20);
  t->AddField("ColorName", TFieldType::String, 20);
  t->AddField("SizeName", TFieldType::String, 10);
  t->AddField("Unit", TFieldType::String, 10);
  t->AddField("ICount", TFieldType::Integer);
  t->AddField("SalePrice", TFieldType::Currency);
  t->AddField("Rebate", TFieldType::Float);
  t->AddField("RPrice", TFieldType::Currency);
  t->AddField("TotalMoney", TFieldType::Currency);
  t->AddField("Remark", TFieldType::String, 100);
  t->AppendValues({"A0010101", U("纯棉圆领T恤"), "A001", U("白色"), "M", U("件"), 2, 59, 1.0, 59, 118, ""});
  t->AppendValues({"A0040203", U("商务长袖衬衫"), "A004", U("蓝色"), "L", U("件"), 1, 139, 0.9, 125.1, 125.1, ""});
  t->AppendValues({"B0200101", U("修身牛仔裤"), "B020", U("黑色"), "30", U("条"), 3, 99.5, 1.0, 99.5, 298.5, ""});
}

// The receipt's variables as the POS screen answers them.
QVariant ReceiptVar(const QString& name) {
  // Unknown names yield a null QVariant. Title and footer pass through report::SlashLines, so the
  // receipt test expects their two halves but never the slashed whole.
  if (name == U("客户名称")) return U("王小明");
  if (name == U("销售单号")) return "XS0901010000001";
  if (name == U("收银员")) return U("系统管理员");
  if (name == U("支付金额")) return "600.00";
  if (name == U("优惠金额")) return "1.60";
  if (name == U("找零")) return "60.00";
  if (name == U("标题")) return report::SlashLines(U("朔嘉服装/欢迎光临"));
  if (name == U("脚注")) return report::SlashLines(U("谢谢惠顾/请保管好您的小票"));
  return QVariant();
}

// Page width of a PDF in millimetres, by pdfinfo.
double PdfWidthMm(const QString& path) {
  // pdfinfo reports points, and 1 pt is 1/72 inch at 25.4 mm per inch, so a page 164.41 pt wide
  // gives 164.41 x 25.4 / 72 ≈ 58.0 mm. No match yields 0, which fails the width check instead of
  // crashing.
  const QRegularExpressionMatch m =
      QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(uitest::PdfInfo(path));
  return m.hasMatch() ? m.captured(1).toDouble() * 25.4 / 72 : 0;
}

}  // namespace

// Fixture that gives each test the build's templates in its home and a temporary directory for
// exported PDFs, removed with the fixture.
class Report : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    // Copies every file of the build's report directory into Home() + "report", so the template
    // names the tests load are present there.
    uitest::CopyTemplates(Home());
  }
  QTemporaryDir out;
};

// Styles 0 and 1 are 58 mm rolls and styles 2 and 3 are 76 mm rolls. Each is filled with the
// three-line bill and the receipt variables, exported, read back as text, and checked for every
// variable, each goods name and the 541.60 total.
TEST_F(Report, ReceiptsPrintTheBillOnRollsOfTheirWidth) {
  TMemTable bill;
  FillBill(&bill);
  struct Case {
    int style;
    double widthMm;
  };
  for (const Case c : {Case{0, 58}, Case{1, 58}, Case{2, 76}, Case{3, 76}}) {
    const QString name = report::ReceiptTemplate(c.style);
    TReport r;
    ASSERT_TRUE(r.LoadFromFile(report::ReportPath(name))) << r.ErrorText().toStdString();
    r.SetDataSet(&bill);
    r.SetVariables(ReceiptVar);
    const QString pdf = out.path() + "/" + name + ".pdf";
    ASSERT_TRUE(r.ExportPdf(pdf)) << r.ErrorText().toStdString();
    const QString text = uitest::PdfText(pdf);
    // An empty read means pdftotext is absent or failed, since Run returns a null string then. The
    // case stops here instead of reporting every expected text as missing.
    ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils) read nothing from " << name.toStdString();
    for (const QString& want : {U("朔嘉服装"), U("欢迎光临"), QString("XS0901010000001"), U("王小明"), U("系统管理员"),
                                U("纯棉圆领T恤"), U("商务长袖衬衫"), U("修身牛仔裤"), QString("541.60"), QString("600.00"),
                                QString("1.60"), QString("60.00"), U("谢谢惠顾"), U("请保管好您的小票")})
      EXPECT_TRUE(text.contains(want)) << name.toStdString() << " lacks " << want.toStdString() << "\n" << text.toStdString();
    // The title's "/" is a line break.
    EXPECT_FALSE(text.contains(U("朔嘉服装/欢迎光临")));
    EXPECT_FALSE(text.contains('[')) << name.toStdString();  // every field was filled
    EXPECT_NEAR(PdfWidthMm(pdf), c.widthMm, 0.5) << name.toStdString();
    EXPECT_EQ(r.PageCount(), 1);  // a roll: one page as long as the bill
  }
  // No message box was raised across all four receipts.
  EXPECT_TRUE(messages.empty());
  // A style beyond 3 has no template and maps to an empty name.
  EXPECT_EQ(report::ReceiptTemplate(4), "");
}

// The sale document is filled from lower-case field names such as goodsid and goodsprice. Only
// three variables are answered; the rest come back null and must print as empty, with no bracket
// left over.
TEST_F(Report, DocumentsAndTheListFillTheirVariablesAndPages) {
  // The sale document with the lookup window's line fields (goodsprice, no SalePrice).
  TMemTable lines;
  lines.AddField("goodsid", TFieldType::String);
  lines.AddField("GoodsName", TFieldType::String);
  lines.AddField("goodsprice", TFieldType::Float);
  lines.AddField("ICount", TFieldType::Integer);
  lines.AddField("TotalMoney", TFieldType::Float);
  lines.AppendValues({"A0010101", U("纯棉圆领T恤"), 59.0, 2, 118.0});
  TReport doc;
  ASSERT_TRUE(doc.LoadFromFile(report::ReportPath("SaleIO")));
  doc.SetDataSet(&lines);
  doc.SetVariables([](const QString& n) -> QVariant {
    if (n == U("单据名称")) return U("销售退货单");
    if (n == U("单号")) return "XT0901010000002";
    // Given as a number, not a string, it must print with two decimals: 12.5 appears as 12.50.
    if (n == U("累计欠款")) return 12.5;
    return QVariant();  // every other variable unknown: printed empty
  });
  ASSERT_TRUE(doc.ExportPdf(out.path() + "/sale.pdf"));
  const QString text = uitest::PdfText(out.path() + "/sale.pdf");
  for (const QString& want : {U("销售退货单"), QString("XT0901010000002"), U("纯棉圆领T恤"), QString("59.00"),
                              QString("118.00"), QString("12.50"), U("第1页"), U("共1页")})
    EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains('['));

  // The list: 120 documents over several pages, sums and open amounts exact.
  TMemTable docs;
  docs.AddField("transdate", TFieldType::String);
  docs.AddField("transtype", TFieldType::String);
  docs.AddField("transcode", TFieldType::String);
  docs.AddField("CSName", TFieldType::String);
  docs.AddField("TransMoney", TFieldType::Currency);
  docs.AddField("PaidMoney", TFieldType::Currency);
  docs.AddField("OffersMoney", TFieldType::Currency);
  docs.AddField("remark", TFieldType::String);
  // Codes are zero-padded to four digits, so i = 119 gives XS0901020000119, the last code checked
  // below. Every row has TransMoney 10.1, PaidMoney 10.0 and OffersMoney 0.05.
  for (int i = 0; i < 120; ++i)
    docs.AppendValues({"2009-01-02 10:00:00", U("销售出库"), QString("XS090102000%1").arg(i, 4, 10, QChar('0')),
                       U("客户") + QString::number(i), 10.1, 10.0, 0.05, ""});
  TReport list;
  ASSERT_TRUE(list.LoadFromFile(report::ReportPath("BillListRpt")));
  list.SetDataSet(&docs);
  list.SetVariables([](const QString& n) -> QVariant {
    if (n == U("单据名称")) return U("销售单统计");
    if (n == U("开始日期")) return "2009-01-01";
    if (n == U("结束日期")) return "2009-01-31";
    if (n == U("客供名称")) return U("客户名称");
    if (n == U("应收应付")) return U("应收");
    if (n == U("实收实付")) return U("实收");
    return QVariant();
  });
  // Read before exporting; the counts of the title, the date range and the column titles below
  // must each equal it, one per page.
  const int pages = list.PageCount();
  EXPECT_GE(pages, 3);
  ASSERT_TRUE(list.ExportPdf(out.path() + "/list.pdf"));
  const QString lt = uitest::PdfText(out.path() + "/list.pdf");
  EXPECT_EQ(lt.count(U("销售单统计")), pages);  // the title in every page header
  EXPECT_EQ(lt.count(U("统计日期：2009-01-01至2009-01-31")), pages);
  EXPECT_EQ(lt.count(U("应收金额")), pages);  // column titles repeat on each page
  EXPECT_TRUE(lt.contains(U("第1页")) && lt.contains(U("共%1页").arg(pages)) && lt.contains(U("第%1页").arg(pages)));
  EXPECT_TRUE(lt.contains("2009-01-02"));
  EXPECT_FALSE(lt.contains("2009-01-02 10:00:00"));  // the date part only
  EXPECT_TRUE(lt.contains("1212.00"));               // 120 x 10.1
  EXPECT_TRUE(lt.contains("6.00"));                  // 120 x 0.05
  EXPECT_TRUE(lt.contains("0.05"));                  // open amount of a line: 10.1 - 10.0 - 0.05
  EXPECT_TRUE(lt.contains("XS0901020000119"));
}

// Checks the placeholder syntax on a two-row table, rendered to HTML without a PDF.
TEST_F(Report, FieldsFormatsAndEscapes) {
  TMemTable t;
  t.AddField("A", TFieldType::Currency);
  t.AddField("B", TFieldType::Currency);
  t.AddField("Name", TFieldType::String);
  t.AppendValues({0.1, 0.2, "<x&y>"});
  t.AppendValues({0.2, 0.05, "z  w"});
  TReport r;
  // [[v]] prints a literal [v] and [v:0.0] formats 2.25 as 2.3, while the unknown [none] prints
  // nothing. Inside the detail markers, [Line#] counts rows from 1 and [@Name] is HTML-escaped,
  // with a double space kept as &nbsp; and a space. [@A-B:0.00] is evaluated per row, giving 0.1 -
  // 0.2 = -0.10, and [@No|A] falls back to A because there is no field No.
  ASSERT_TRUE(r.LoadFromText("<p>[[v]] [v:0.0] [none]|<!--detail-->[Line#]:[@Name]:[@A-B:0.00]:[@No|A];<!--/detail-->|"
                             "[SUM(A+B):0.00] [COUNT] [@Name]</p>"));
  r.SetDataSet(&t);
  r.SetVariables([](const QString& n) { return n == "v" ? QVariant(2.25) : QVariant(); });
  // After the detail, [SUM(A+B):0.00] gives (0.1 + 0.2) + (0.2 + 0.05) = 0.55, [COUNT] gives 2,
  // and [@Name] prints empty.
  EXPECT_EQ(r.BodyHtml(), "<p>[v] 2.3 |1:&lt;x&amp;y&gt;:-0.10:0.10;2:z&nbsp; w:0.15:0.20;|0.55 2 </p>");
}

// Each broken case must fail at load or at export with exactly one message starting with the
// expected prefix. The cases are a missing file, an empty file, an unclosed and a stray detail
// marker, nested details, a non-numeric width, a 150 mm margin on A4, and seven header paragraphs
// on a 30 mm page.
TEST_F(Report, BadTemplatesPrintersAndPathsGiveAMessageNotACrash) {
  TMemTable bill;
  FillBill(&bill);
  struct Case {
    const char* text;  // null: the file is missing
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "报表模板文件不存在："},
      {"", "报表模板格式错误："},
      {"<!--detail--><p>[@GoodsName]</p>", "报表模板格式错误："},
      {"<p>x</p><!--/detail-->", "报表模板格式错误："},
      {"<!--detail--><!--detail-->x<!--/detail--><!--/detail-->", "报表模板格式错误："},
      {"<!--page width=abc-->x", "报表模板格式错误："},
      {"<!--page size=A4 margin=150mm-->x", "报表模板格式错误："},
      {"<!--page height=30mm margin=2mm--><!--header--><p>h</p><p>h</p><p>h</p><p>h</p><p>h</p><p>h</p><p>h</p><!--/header-->x",
       "报表模板格式错误："},
  };
  for (const Case& c : cases) {
    ClearMessages();
    const QString path = out.path() + "/t.html";
    // Removed first so the missing-file case finds no file left from an earlier case.
    QFile::remove(path);
    if (c.text) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.text);
    }
    TReport r;
    r.SetDataSet(&bill);
    const bool loaded = r.LoadFromFile(path);
    // Export runs only after a successful load, so each case yields one message whether it fails
    // early or late.
    const bool printed = loaded && r.ExportPdf(out.path() + "/t.pdf");
    EXPECT_FALSE(printed) << (c.text ? c.text : "(missing)");
    ASSERT_EQ(messages.size(), 1u) << (c.text ? c.text : "(missing)");
    EXPECT_TRUE(LastText().startsWith(U(c.message))) << LastText().toStdString();
    EXPECT_FALSE(r.Print(QString()));  // a report that failed prints nothing, again with a message
  }
  // A file that is not UTF-8 text.
  {
    QFile f(out.path() + "/gbk.html");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>\xd6\xd0\xb9\xfa</p>");
  }
  ClearMessages();
  TReport r;
  EXPECT_FALSE(r.LoadFromFile(out.path() + "/gbk.html"));
  EXPECT_TRUE(LastText().contains("UTF-8"));
  // A printer that does not exist; a PDF that cannot be written.
  ASSERT_TRUE(r.LoadFromFile(report::ReportPath("Pos581")));
  r.SetDataSet(&bill);
  ClearMessages();
  EXPECT_FALSE(r.Print(U("没有这台打印机")));
  EXPECT_EQ(LastText(), U("打印机不存在：没有这台打印机"));
  EXPECT_FALSE(r.PrintOnIndex(-1));  // no receipt printer chosen: never the default one
  EXPECT_EQ(LastText(), U("没有找到设置的打印机，请在系统设置中选择打印机。"));
  EXPECT_FALSE(r.ExportPdf(out.path() + "/no/such/dir/a.pdf"));
  EXPECT_TRUE(LastText().startsWith(U("无法写入文件：")));
  // Quiet mode: the caller shows its own message.
  ClearMessages();
  // With ShowErrors off, a failure only sets ErrorText; out.path() is a directory, so writing the
  // PDF there fails.
  r.ShowErrors = false;
  EXPECT_FALSE(r.ExportPdf(out.path()));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(r.ErrorText().startsWith(U("无法写入文件：")));
  // The same report still prints after the failures.
  EXPECT_TRUE(r.ExportPdf(out.path() + "/ok.pdf"));
}

// The modal hook answers the preview dialog. It checks that Preview opened a print preview dialog,
// calls updatePreview so the widget builds its pages before pageCount is read, and accepts.
TEST_F(Report, PreviewShowsThePages) {
  TMemTable bill;
  FillBill(&bill);
  TReport r;
  ASSERT_TRUE(r.LoadFromFile(report::ReportPath("Pos761")));
  r.SetDataSet(&bill);
  r.SetVariables(ReceiptVar);
  int pages = -1;
  ui::SetModalHook([&](QDialog* d) {
    auto* w = d->findChild<QPrintPreviewWidget*>();
    EXPECT_TRUE(qobject_cast<QPrintPreviewDialog*>(d) && w);
    if (w) {
      w->updatePreview();
      pages = w->pageCount();
    }
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(r.Preview());
  // Cleared so the hook does not answer dialogs of later tests.
  ui::SetModalHook({});
  EXPECT_EQ(pages, 1);
}

// A valid template previews as one page at once. A broken one gives zero pages, with its error
// shown in the status label and no message box. Closing with unsaved edits asks, and a yes answer
// writes the edited text to the file.
TEST_F(Report, DesignerPreviewsLiveAndSaves) {
  const QString path = report::ReportPath("Pos582");
  TReportDesignFrm f(nullptr, path);
  EXPECT_EQ(f.PreviewPages(), 1);
  EXPECT_FALSE(f.imgPreview->pixmap().isNull());
  // What the user types (setPlainText would not count as a change).
  auto type = [&f](const QString& text) {
    f.memTemplate->selectAll();
    f.memTemplate->insertPlainText(text);
  };
  type("<!--detail--><p>[@GoodsName]</p>");
  f.RefreshPreview();
  EXPECT_EQ(f.PreviewPages(), 0);
  EXPECT_TRUE(f.PreviewError().startsWith(U("报表模板格式错误：")));
  EXPECT_EQ(f.lblState->text(), f.PreviewError());
  type("<!--page width=58mm height=auto margin=2mm--><p>[标题]</p>"
       "<!--detail--><p>[@GoodsName]</p><!--/detail-->");
  f.RefreshPreview();
  EXPECT_EQ(f.PreviewPages(), 1);
  EXPECT_TRUE(messages.empty());  // the designer shows errors in place, never as boxes
  // Closing with changes asks; "yes" saves.
  Answer({true});
  f.reject();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(LastText(), U("模板已修改，是否保存？"));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains("[@GoodsName]"));
  // A missing template starts empty and is created on saving.
  TReportDesignFrm n(nullptr, report::ReportPath("NewOne"));
  EXPECT_TRUE(n.memTemplate->toPlainText().isEmpty());
  n.memTemplate->setPlainText("<p>x</p>");
  EXPECT_TRUE(n.BtnSaveClick());
  EXPECT_TRUE(QFile::exists(report::ReportPath("NewOne")));
}

// The hook records the title of every designer it sees and rejects it. The expected order is the
// settings' receipt style, then the sale layout, then the stock layout.
TEST_F(Report, TheSettingsAndTheLayoutWindowOpenTheDesigner) {
  QStringList opened;
  ui::SetModalHook([&](QDialog* d) {
    if (auto* f = dynamic_cast<TReportDesignFrm*>(d)) opened << f->windowTitle();
    return int(QDialog::Rejected);
  });
  TSysSetFrm s;
  // Style 2 leads to Pos761 in the expected titles, so the button follows the combo's current
  // index, not a saved setting.
  s.cbSmallStyle->setCurrentIndex(2);  // chosen, not yet saved
  ASSERT_TRUE(s.btnDesignStyle->isEnabled());
  s.btnDesignStyle->click();
  TReportStyleFrm l;
  EXPECT_EQ(l.windowTitle(), U("报表样式设计"));
  l.rbSale->setChecked(true);
  l.btnDesign->click();
  l.rbStock->setChecked(true);
  l.btnDesign->click();
  ui::SetModalHook({});
  EXPECT_EQ(opened, QStringList({U("报表样式设计 - Pos761"), U("报表样式设计 - SaleIO"), U("报表样式设计 - StockIO")}));
}
