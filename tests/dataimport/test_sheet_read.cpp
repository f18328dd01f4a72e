// Reading workbooks and CSV files as the shop brings them, and the files
// that are not what they claim.
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "../stock/print_qstring.h"
#include "import_files.h"
#include "sheet_read.h"

using namespace dataimport;
using importtest::MakeXlsx;
using importtest::Texts;
using importtest::WriteBytes;
using importtest::WriteGb18030;

namespace {

struct Read {
  bool ok = false;
  QString error;
  TSheet sheet;
};

Read ReadFile(const QString& path, const QString& sheet = QString(), const TReadLimits& limits = {}) {
  Read r;
  r.ok = ReadSheet(path, sheet, &r.sheet, &r.error, {}, {}, limits);
  return r;
}

// Text of a cell (row index among the non-empty rows, column), "-" when empty.
QString At(const TSheet& s, int row, int col) {
  if (row >= s.rows.size()) return "?";
  const TSheetCell* c = s.rows[row].At(col);
  return c ? c->text : QString("-");
}

TSheetCell::Kind KindAt(const TSheet& s, int row, int col) { return s.rows[row].At(col)->kind; }

class SheetReadTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

TEST(SheetColumns, NamesAndIndexes) {
  for (const auto& [name, index] : {std::pair{"A", 0}, {"Z", 25}, {"AA", 26}, {"AB", 27}, {"XFD", 16383}}) {
    EXPECT_EQ(ColumnIndex(QString(name)), index) << name;
    EXPECT_EQ(ColumnName(index), name);
  }
  EXPECT_EQ(ColumnIndex(u"A1"), -1);
  EXPECT_EQ(ColumnIndex(u""), -1);
}

TEST_F(SheetReadTest, WorkbookCellsKeepTheirKindsAndTexts) {
  QJsonArray rows;
  rows.append(Texts({"款号", "条码", "进价", "数量", "日期", "停售", "公式"}));
  rows.append(QJsonArray{U("000123"), 6901234567890LL, 12.5, U("１２３"), QJsonValue(), true});
  rows.append(QJsonArray{U("A 2"), QJsonValue(), QJsonValue(), U("7")});
  rows.append(QJsonArray{QJsonValue(), U("b4")});
  rows.append(QJsonArray{QJsonValue(), U("b5")});
  const QString extra =
      "import datetime\n"
      "ws['E2'] = datetime.date(1990, 5, 1)\n"
      "ws['G2'] = '=C2*2'\n"
      "ws.merge_cells('A3:A5')\n"
      "ws['H9'] = '  '\n"
      "ws2 = wb.create_sheet('会员')\n"
      "ws2['A1'] = '客户编号'\n"
      "ws2['A2'] = '0008'\n";
  QString out;
  ASSERT_TRUE(MakeXlsx(Path("a.xlsx"), rows, extra, &out)) << out.toStdString();

  const Read r = ReadFile(Path("a.xlsx"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.sheet.format, "xlsx");
  EXPECT_EQ(r.sheet.sheetNames, QStringList({"Sheet", U("会员")}));
  EXPECT_EQ(r.sheet.sheetName, "Sheet");
  const TSheet& s = r.sheet;
  ASSERT_EQ(s.rows.size(), 6);  // header, four data rows, the blank cell far below
  EXPECT_EQ(s.rows[0].line, 1);
  EXPECT_EQ(At(s, 1, 0), "000123");
  EXPECT_EQ(KindAt(s, 1, 0), TSheetCell::Text);
  EXPECT_EQ(At(s, 1, 1), "6901234567890");
  EXPECT_EQ(KindAt(s, 1, 1), TSheetCell::Number);
  EXPECT_EQ(At(s, 1, 2), "12.5");
  EXPECT_EQ(At(s, 1, 3), U("１２３"));  // read as written; the columns' readers make it 123
  EXPECT_EQ(KindAt(s, 1, 4), TSheetCell::Number);
  EXPECT_EQ(At(s, 1, 4), "32994");  // 1990-05-01 as the workbook's day number
  EXPECT_EQ(At(s, 1, 5), "1");
  EXPECT_EQ(KindAt(s, 1, 5), TSheetCell::Bool);
  EXPECT_EQ(KindAt(s, 1, 6), TSheetCell::Formula);  // openpyxl saves no computed value
  // The merged A3:A5 holds "A 2" in each of its rows.
  EXPECT_EQ(At(s, 2, 0), "A 2");
  EXPECT_EQ(At(s, 2, 3), "7");
  EXPECT_EQ(KindAt(s, 2, 3), TSheetCell::Text);  // a number stored as text stays text
  EXPECT_EQ(At(s, 3, 0), "A 2");
  EXPECT_EQ(At(s, 4, 0), "A 2");
  EXPECT_EQ(At(s, 4, 1), "b5");
  EXPECT_EQ(s.rows[4].line, 5);
  EXPECT_EQ(s.rows[5].line, 9);
  EXPECT_EQ(At(s, 5, 7), "  ");
  ASSERT_EQ(s.notes.size(), 1);
  EXPECT_TRUE(s.notes[0].contains(U("合并单元格"))) << s.notes[0].toStdString();

  // Another sheet by name; a name the workbook lacks says which it has.
  const Read m = ReadFile(Path("a.xlsx"), U("会员"));
  ASSERT_TRUE(m.ok) << m.error.toStdString();
  EXPECT_EQ(At(m.sheet, 1, 0), "0008");
  const Read none = ReadFile(Path("a.xlsx"), U("库存"));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, U("工作簿中没有名为“库存”的工作表（有：Sheet、会员）"));
  QStringList names;
  QString error;
  ASSERT_TRUE(XlsxSheetNames(Path("a.xlsx"), &names, &error));
  EXPECT_EQ(names, QStringList({"Sheet", U("会员")}));
}

TEST_F(SheetReadTest, ASheetOfAMillionRowsReadsItsFewCells) {
  // Every row of the sheet carries a height (as when a whole sheet was
  // formatted) and the last one a blank: 1,048,576 rows, three of data.
  QJsonArray rows;
  rows.append(Texts({"款号", "颜色"}));
  rows.append(Texts({"A1", "红"}));
  rows.append(Texts({"A2", "x"}));
  const QString extra =
      "for r in range(4, 1048577):\n"
      "    ws.row_dimensions[r].height = 15\n"
      "ws['B1048576'] = ' '\n";
  QString out;
  ASSERT_TRUE(MakeXlsx(Path("big.xlsx"), rows, extra, &out)) << out.toStdString();
  const Read r = ReadFile(Path("big.xlsx"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  ASSERT_EQ(r.sheet.rows.size(), 4);
  EXPECT_EQ(r.sheet.rows[3].line, 1048576);
}

TEST_F(SheetReadTest, FilesThatAreNotWhatTheyClaimAreRefusedPlainly) {
  // A picture renamed.
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(Path("photo.png")));
  QFile::copy(Path("photo.png"), Path("goods.xlsx"));
  QFile::copy(Path("photo.png"), Path("goods.csv"));
  // A workbook cut off in the middle (a download that stopped).
  ASSERT_TRUE(MakeXlsx(Path("whole.xlsx"), QJsonArray{Texts({"款号"}), Texts({"A1"})}));
  QFile whole(Path("whole.xlsx"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  ASSERT_TRUE(WriteBytes(Path("cut.xlsx"), bytes.left(bytes.size() / 2)));
  // The old binary format, and an empty file.
  ASSERT_TRUE(WriteBytes(Path("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')));
  ASSERT_TRUE(WriteBytes(Path("empty.csv"), QByteArray()));

  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"goods.xlsx", "文件不是有效的 Excel 工作簿（.xlsx）：内容不是 zip 压缩格式（可能是改了扩展名的其他文件）"},
      {"goods.csv", "文件不是 CSV 文本文件，也不是 Excel 工作簿（.xlsx），无法导入"},
      {"cut.xlsx", "Excel 工作簿已损坏或不完整（可能没有下载或复制完），请重新保存后再导入"},
      {"old.xls", "这是旧的 Excel 97-2003 工作簿（.xls）或有密码保护的工作簿，不能直接导入：请在电子表格程序中另存为"
                  "“Excel 工作簿（.xlsx）”或 CSV 后再导入"},
      {"missing.xlsx", "无法打开文件："},
  };
  for (const Case& c : cases) {
    const Read r = ReadFile(Path(c.file));
    EXPECT_FALSE(r.ok) << c.file;
    EXPECT_TRUE(r.error.startsWith(U(c.error))) << c.file << ": " << r.error.toStdString();
  }
  // An empty file has no rows (the import says the file holds nothing).
  const Read e = ReadFile(Path("empty.csv"));
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(e.sheet.rows.isEmpty());
}

TEST_F(SheetReadTest, AZipBombIsNotUnpackedBeyondTheBound) {
  // A workbook whose sheet unpacks to 300 MB of blanks from a few hundred
  // kilobytes: once with its true size in the archive, once with a lie
  // (1 KB) in both headers, so that only counting what comes out stops it.
  const QString script =
      "import sys, zipfile, zlib, struct\n"
      "def book(path, lie):\n"
      "    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('[Content_Types].xml', '<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>')\n"
      "    z.writestr('_rels/.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>')\n"
      "    z.writestr('xl/workbook.xml', '<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
      "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>')\n"
      "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
      "    big = b'<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>' + b' ' * (300 << 20)\n"
      "    z.writestr('xl/worksheets/sheet1.xml', big)\n"
      "    z.close()\n"
      "    if lie:\n"
      "        data = bytearray(open(path, 'rb').read())\n"
      "        name = b'xl/worksheets/sheet1.xml'\n"
      "        i = 0\n"
      "        while True:\n"
      "            i = data.find(b'PK\\x03\\x04', i)\n"
      "            if i < 0: break\n"
      "            n = struct.unpack('<H', data[i+26:i+28])[0]\n"
      "            if data[i+30:i+30+n] == name: data[i+22:i+26] = struct.pack('<I', 1024)\n"
      "            i += 4\n"
      "        i = 0\n"
      "        while True:\n"
      "            i = data.find(b'PK\\x01\\x02', i)\n"
      "            if i < 0: break\n"
      "            n = struct.unpack('<H', data[i+28:i+30])[0]\n"
      "            if data[i+46:i+46+n] == name: data[i+24:i+28] = struct.pack('<I', 1024)\n"
      "            i += 4\n"
      "        open(path, 'wb').write(data)\n"
      "book(sys.argv[1], False)\n"
      "book(sys.argv[2], True)\n";
  QProcess p;
  p.start(importtest::Python(), {"-c", script, Path("bomb.xlsx"), Path("liar.xlsx")});
  ASSERT_TRUE(p.waitForFinished(300000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
  ASSERT_LT(QFileInfo(Path("bomb.xlsx")).size(), 2 << 20);

  const QString tooBig = U("Excel 工作簿解压后超过 256 MB，不是正常的工作簿（可能是损坏或恶意制作的文件），没有读取");
  const Read honest = ReadFile(Path("bomb.xlsx"));
  EXPECT_FALSE(honest.ok);
  EXPECT_EQ(honest.error, tooBig);
  // The lying archive is unpacked on past its 1 KB until the bound stops it.
  const Read liar = ReadFile(Path("liar.xlsx"));
  EXPECT_FALSE(liar.ok);
  EXPECT_EQ(liar.error, tooBig);
}

TEST_F(SheetReadTest, CsvEncodingsAreToldApartNeverGuessed) {
  const QString text = U("款号,商品名称,备注\r\nA001,纯棉T恤,\"多行\n备注, 含逗号\"\r\n00123,\"说\"\"好\"\"的\",\r\n");
  ASSERT_TRUE(WriteBytes(Path("utf8.csv"), text.toUtf8()));
  ASSERT_TRUE(WriteBytes(Path("bom.csv"), QByteArray("\xEF\xBB\xBF") + text.toUtf8()));
  ASSERT_TRUE(WriteGb18030(Path("gb.csv"), text));
  struct Case {
    const char* file;
    const char* format;
  } cases[] = {{"utf8.csv", "CSV（UTF-8）"}, {"bom.csv", "CSV（UTF-8，带 BOM）"}, {"gb.csv", "CSV（GB18030）"}};
  for (const Case& c : cases) {
    const Read r = ReadFile(Path(c.file));
    ASSERT_TRUE(r.ok) << c.file << r.error.toStdString();
    EXPECT_EQ(r.sheet.format, U(c.format)) << c.file;
    const TSheet& s = r.sheet;
    ASSERT_EQ(s.rows.size(), 3) << c.file;
    EXPECT_EQ(At(s, 0, 1), U("商品名称"));
    EXPECT_EQ(At(s, 1, 1), U("纯棉T恤"));
    EXPECT_EQ(At(s, 1, 2), U("多行\n备注, 含逗号"));
    EXPECT_EQ(At(s, 2, 0), "00123");
    EXPECT_EQ(At(s, 2, 1), U("说\"好\"的"));
    EXPECT_EQ(s.rows[2].line, 4);  // the quoted line break counts
  }
  // Tabs, as "Unicode text" saves.
  ASSERT_TRUE(WriteBytes(Path("tab.txt"), U("款号\t颜色\nA1\t红,黑\n").toUtf8()));
  const Read t = ReadFile(Path("tab.txt"));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(At(t.sheet, 1, 1), U("红,黑"));
}

TEST_F(SheetReadTest, BrokenCsvFilesSayWhatIsWrong) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {"quote.csv", U("款号,名称\nA1,好\nA2,\"坏,\nA3,好\n").toUtf8(),
       "CSV 文件第 3 行的引号没有结束：从这个引号起到文件末尾都会被当作一个单元格，请检查这一行是否多了一个引号"},
      // Neither UTF-8 nor GB18030 (0x80 and 0xFF stand alone in both).
      {"latin.csv", QByteArray("\xBF\xBD,name\n\x80\xFF,x\n"),
       "无法识别文件的编码：既不是 UTF-8 也不是 GB18030（GBK），请用电子表格程序另存为“CSV UTF-8”后再导入"},
      // A BOM, then GB18030 text: two files put together.
      {"mixed.csv", QByteArray("\xEF\xBB\xBF") + QByteArray("\xBF\xEE\xBA\xC5\n"),
       "文件开头标明是 UTF-8 编码，但其中有不是 UTF-8 的内容（可能是拼接了不同编码的文件），请重新保存为 UTF-8 后再导入"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteBytes(Path(c.name), c.bytes));
    const Read r = ReadFile(Path(c.name));
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, U(c.error)) << c.name;
  }
  // A quote inside a field is an ordinary character.
  ASSERT_TRUE(WriteBytes(Path("inch.csv"), U("款号,尺码\nA1,5\"\n").toUtf8()));
  const Read r = ReadFile(Path("inch.csv"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(At(r.sheet, 1, 1), "5\"");
}

TEST_F(SheetReadTest, LimitsOfSizeAndCells) {
  ASSERT_TRUE(WriteBytes(Path("many.csv"), QByteArray("a,b,c\n1,2,3\n4,5,6\n")));
  TReadLimits few;
  few.maxCells = 5;
  const Read r = ReadFile(Path("many.csv"), QString(), few);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, U("表格中的内容太多（超过 5 个非空单元格），请分成几个文件导入"));
  TReadLimits small;
  small.maxFileBytes = 10;
  const Read s = ReadFile(Path("many.csv"), QString(), small);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, U("文件超过 0 MB，请分成几个文件导入"));
}

namespace {
// A workbook written part by part (as spreadsheet programs write them, with
// shared strings), by Python's zipfile.
bool HandMadeBook(const QString& path, const QString& sheetXml, const QString& sharedXml, const QString& workbookPr) {
  const QString script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "ns = 'xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"'\n"
      "rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
      "z.writestr('_rels/.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"a\" Type=\"' + rel + '/officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>')\n"
      "z.writestr('xl/workbook.xml', '<workbook ' + ns + ' xmlns:r=\"' + rel + '\">' + sys.argv[4] + "
      "'<sheets><sheet name=\"表一\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>')\n"
      "z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId7\" Type=\"' + rel + '/worksheet\" Target=\"sheets/one.xml\"/>"
      "<Relationship Id=\"rId8\" Type=\"' + rel + '/sharedStrings\" Target=\"strings.xml\"/></Relationships>')\n"
      "z.writestr('xl/sheets/one.xml', '<worksheet ' + ns + '><sheetData>' + sys.argv[2] + '</sheetData></worksheet>')\n"
      "z.writestr('xl/strings.xml', '<sst ' + ns + '>' + sys.argv[3] + '</sst>')\n"
      "z.close()\n";
  QProcess p;
  p.start(importtest::Python(), {"-c", script, path, sheetXml, sharedXml, workbookPr});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}
}  // namespace

TEST_F(SheetReadTest, SharedStringsRichTextAndStoredResults) {
  const QString shared = U(
      "<si><t>款号</t></si>"
      "<si><r><rPr><b/></rPr><t>纯棉</t></r><r><t xml:space=\"preserve\"> T恤</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>チュン</t></rPh></si>"
      "<si><t>生日</t></si>");
  const QString sheet = U(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c t=\"s\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\"><v>0</v></c>"
      "<c r=\"C3\" t=\"str\"><f>A3&amp;\"x\"</f><v>纯棉 T恤x</v></c>"
      "<c r=\"D3\"><f>1+2</f><v>3</v></c><c r=\"E3\" t=\"e\"><v>#N/A</v></c></row>");
  ASSERT_TRUE(HandMadeBook(Path("sst.xlsx"), sheet, shared, "<workbookPr date1904=\"1\"/>"));
  const Read r = ReadFile(Path("sst.xlsx"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.sheet.sheetName, U("表一"));
  EXPECT_TRUE(r.sheet.date1904);
  const TSheet& s = r.sheet;
  ASSERT_EQ(s.rows.size(), 2);
  EXPECT_EQ(At(s, 0, 1), U("生日"));  // a cell without its reference follows the one before
  EXPECT_EQ(s.rows[1].line, 3);
  EXPECT_EQ(At(s, 1, 0), U("纯棉 T恤"));  // the runs joined, the phonetic guide left out
  EXPECT_EQ(At(s, 1, 1), "0");
  EXPECT_EQ(At(s, 1, 2), U("纯棉 T恤x"));  // a formula's stored result is its value
  EXPECT_EQ(KindAt(s, 1, 3), TSheetCell::Number);
  EXPECT_EQ(At(s, 1, 3), "3");
  EXPECT_EQ(KindAt(s, 1, 4), TSheetCell::Error);

  // A string index beyond the list is a damaged file.
  ASSERT_TRUE(HandMadeBook(Path("bad.xlsx"), "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>", shared, ""));
  const Read bad = ReadFile(Path("bad.xlsx"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error,
            U("Excel 工作簿已损坏（第 1 行的单元格引用了不存在的共享字符串），请在电子表格程序中重新保存后再导入"));
  // Malformed XML.
  ASSERT_TRUE(HandMadeBook(Path("xml.xlsx"), "<row r=\"1\"><c r=\"A1\"><v>7</c></row>", shared, ""));
  const Read xml = ReadFile(Path("xml.xlsx"));
  EXPECT_FALSE(xml.ok);
  EXPECT_TRUE(xml.error.startsWith(U("Excel 工作簿已损坏（工作表 第 1 行："))) << xml.error.toStdString();
}
