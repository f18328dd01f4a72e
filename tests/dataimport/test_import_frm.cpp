// The window "数据导入": a file previewed row by row, imported, its result
// exported, a template saved; driven by its keys.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "data_grid.h"
#include "data_import_frm.h"
#include "grid_export.h"
#include "../stock/print_qstring.h"
#include "import_files.h"
#include "shots.h"
#include "tavi_fixture.h"

using namespace dataimport;
using importtest::WriteBytes;

namespace {

// Each test gets its own temporary directory, and Path names a file inside it, so files written by
// one test are never seen by another.
class ImportFrmTest : public TaviDemoTest {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

// Looks the column up by field name through ColumnOf, so the checks hold whatever order the grid
// gives its columns.
QString Cell(TDataGrid* g, int row, const QString& field) { return g->CellText(row, g->ColumnOf(field)); }

}  // namespace

TEST_F(ImportFrmTest, PreviewShowsEveryRowThenTheGoodRowsAreImported) {
  // The second data row gives its tag price in Chinese numerals, so that row must fail as "not an
  // amount" while the first row stays good.
  ASSERT_TRUE(WriteBytes(Path("goods.csv"), U("款号,商品名称,商品类别,品牌,颜色,尺码,吊牌价\n"
                                               "W1,风衣,外套,朔嘉,黑色,L,459\n"
                                               "W2,大衣,外套,朔嘉,黑色,L,九十九\n")
                                                 .toUtf8()));
  TDataImportFrm f;
  f.show();
  f.SetFile(Path("goods.csv"));
  QTest::keyClick(&f, Qt::Key_F5);
  TDataGrid* g = f.DBGridEh1;
  ASSERT_EQ(g->RowCount(), 2);
  EXPECT_EQ(Cell(g, 0, "line"), "2");
  EXPECT_EQ(Cell(g, 0, "verdict"), U("新增"));
  EXPECT_EQ(Cell(g, 1, "verdict"), U("错误"));
  EXPECT_EQ(Cell(g, 1, "reason"), U("吊牌价“九十九”不是金额"));
  // The file's own columns appear as fields c0, c1 and so on, titled as in the file: c6 is the
  // seventh column, 吊牌价, and keeps the raw text of the cell.
  EXPECT_EQ(g->Column(g->ColumnOf("c6")).title, U("吊牌价"));
  EXPECT_EQ(Cell(g, 1, "c6"), U("九十九"));
  EXPECT_EQ(f.lblResult->text(),
            U("文件格式：CSV（UTF-8），列标题在第1行；新增 1 条，更新 0 条，跳过 0 条，错误 1 条"));
  // Building a preview opens no message box; its outcome goes only to lblResult.
  EXPECT_TRUE(Texts().isEmpty());
  fixture::SaveShot(f, "data_import_preview");

  // All or nothing: refused with the bad row in the file.
  const qlonglong styles = Num("select count(*) from GoodsInfo");
  // Answers the confirmation question in advance so that F6 runs without waiting for a user.
  Answer({true});
  // The good-rows-only box is still off, so the single bad row refuses the whole file after the
  // confirmation; the count check shows that nothing reached GoodsInfo.
  QTest::keyClick(&f, Qt::Key_F6);
  EXPECT_EQ(Texts(), QStringList({U("确定要导入商品资料吗？"),
                                  U("文件中有 1 行错误，没有导入任何数据（改正后再导入，或选择只导入正确的行）")}));
  EXPECT_EQ(messages.back().kind, msg::Kind::Error);
  EXPECT_EQ(Num("select count(*) from GoodsInfo"), styles);

  // The good rows only.
  ClearMessages();
  // With the box ticked, W1 is written and W2, the bad row, is left out, while the counts still
  // report W2 as an error.
  f.chkGoodOnly->setChecked(true);
  Answer({true});
  QTest::keyClick(&f, Qt::Key_F6);
  EXPECT_EQ(Texts(), QStringList({U("确定要导入商品资料吗？"), U("导入完成：新增 1 条，更新 0 条，跳过 0 条，错误 1 条")}));
  EXPECT_EQ(f.lblResult->text(), U("导入完成：新增 1 条，更新 0 条，跳过 0 条，错误 1 条"));
  EXPECT_EQ(Str("select GoodsName from GoodsInfo where StyleID='W1'"), U("风衣"));
  EXPECT_EQ(Num("select count(*) from GoodsInfo where StyleID='W2'"), 0);

  // The error rows alone, exported with their reasons.
  f.chkErrorsOnly->setChecked(true);
  // The errors-only filter leaves W2 as the only row in the grid, so the export below holds just
  // that row.
  ASSERT_EQ(g->RowCount(), 1);
  QString error;
  // The text export writes one line per grid row with cells separated by tabs and lines ended by
  // CRLF, titles first; the line number, verdict and reason come before the file's own columns.
  ASSERT_TRUE(gridexport::WriteFile(*g, Path("result.txt"), TExportType::Txt, &error)) << error.toStdString();
  QFile out(Path("result.txt"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(out.readAll()).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(U("行号\t结果\t原因\t款号\t商品名称"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(U("3\t错误\t吊牌价“九十九”不是金额\tW2\t大衣"))) << lines[1].toStdString();
}

TEST_F(ImportFrmTest, AFileThatCannotBeReadIsToldAndTheKindDecidesTheOptions) {
  // Bytes that are not a zip archive under an .xlsx name: the reader has to refuse the file by
  // what it holds, not by its extension.
  ASSERT_TRUE(WriteBytes(Path("photo.xlsx"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, '\0')));
  TDataImportFrm f;
  // Pressing F5 before any file is chosen only asks for a file.
  QTest::keyClick(&f, Qt::Key_F5);
  EXPECT_EQ(Texts(), QStringList{U("请选择要导入的文件！")});
  ClearMessages();
  f.SetFile(Path("photo.xlsx"));
  QTest::keyClick(&f, Qt::Key_F5);
  const QString why = U("文件不是有效的 Excel 工作簿（.xlsx）：内容不是 zip 压缩格式（可能是改了扩展名的其他文件）");
  EXPECT_EQ(Texts(), QStringList{why});
  EXPECT_EQ(f.lblResult->text(), why);
  // An unreadable file leaves the grid empty.
  EXPECT_EQ(f.DBGridEh1->RowCount(), 0);
  // Only goods make categories, brands, colours and sizes.
  EXPECT_TRUE(f.chkCreate->isEnabled());
  // The create-missing box is tied to the kind: switching to members turns it off.
  f.cbKind->setCurrentIndex(f.cbKind->findText(U("会员资料")));
  EXPECT_FALSE(f.chkCreate->isEnabled());
}

TEST_F(ImportFrmTest, SheetsOfAWorkbookAndUpdatingMembers) {
  // The active sheet holds only a caption; the members sit on a second sheet "会员", added by the
  // extra Python statements.
  QJsonArray first{importtest::Texts({"说明"})};
  const QString extra =
      "ws2 = wb.create_sheet('会员')\n"
      "ws2.append(['客户编号', '客户姓名', '当前积分'])\n"
      "ws2.append(['1001', '张丽', 999])\n"
      "ws2.append(['001002', '新人', 5])\n";
  ASSERT_TRUE(importtest::MakeXlsx(Path("book.xlsx"), first, extra));
  TDataImportFrm f;
  f.cbKind->setCurrentIndex(f.cbKind->findText(U("会员资料")));
  f.SetFile(Path("book.xlsx"));
  // A workbook with more than one sheet fills the sheet box and enables it.
  EXPECT_EQ(f.cbSheet->count(), 2);
  EXPECT_TRUE(f.cbSheet->isEnabled());
  f.cbSheet->setCurrentIndex(1);
  // With updating chosen, the existing member 1001 becomes "更新", while 001002 is a new number and
  // becomes "新增".
  f.rbUpdate->setChecked(true);
  QTest::keyClick(&f, Qt::Key_F5);
  ASSERT_EQ(f.DBGridEh1->RowCount(), 2);
  EXPECT_EQ(Cell(f.DBGridEh1, 0, "verdict"), U("更新"));
  EXPECT_EQ(Cell(f.DBGridEh1, 1, "verdict"), U("新增"));
  // The result names the sheet that was read, not only the format.
  EXPECT_TRUE(f.lblResult->text().startsWith(U("文件格式：xlsx（工作表“会员”），列标题在第1行；")));
  Answer({true});
  QTest::keyClick(&f, Qt::Key_F6);
  EXPECT_EQ(Num("select Integral from ClientInfo where ClientID='1001'"), 999);
  EXPECT_EQ(Str("select ClientName from ClientInfo where ClientID='001002'"), U("新人"));
}

TEST_F(ImportFrmTest, TheTemplateHoldsTheTitlesASpreadsheetReads) {
  TDataImportFrm f;
  f.cbKind->setCurrentIndex(f.cbKind->findText(U("期初库存")));
  // The path is passed straight in, so no file dialog opens.
  f.btnTemplateClick(Path("stock.xlsx"));
  EXPECT_EQ(Texts(), QStringList{U("模板已保存：") + Path("stock.xlsx")});
  QProcess p;
  // openpyxl reads the template back: the sheet title, every title in row 1, and the number
  // formats of columns A and C. Column A is formatted as text ("@") and column C as General.
  p.start(importtest::Python(), {"-c",
                                 "import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print(ws.title + '|' + '|'.join(c.value for c in ws[1]) + '|' + ws.column_dimensions['A'].number_format + '/' + ws.column_dimensions['C'].number_format)\n",
                                 Path("stock.xlsx")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), U("期初库存|商品编码|对应条码|数量|成本价|@/General"));
  // Read back by the import: titles found, no rows yet.
  TSheet sheet;
  QString error;
  ASSERT_TRUE(ReadSheet(Path("stock.xlsx"), QString(), &sheet, &error)) << error.toStdString();
  TOptions opt;
  opt.kind = TKind::Stock;
  // A template holds titles only, so the preview stops with a file-level error instead of rows.
  EXPECT_EQ(Preview(sheet, opt).error, U("列标题下面没有数据行"));
}
