// Grid export: the same cells in .xlsx (read by openpyxl), .txt and .htm.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "data_grid.h"
#include "grid_export.h"
#include "modal.h"
#include "tavi_fixture.h"
#include "ui_helpers.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese titles and values in this file reach Qt as
// text rather than as bytes in the local code page.
QString U(const char* s) { return QString::fromUtf8(s); }

// Runs the reader script on an exported file.
QJsonValue Read(const QString& kind, const QString& path) {
  // The lookup is static, so it runs once for the whole test program. An empty result means no
  // interpreter with openpyxl was found, and Read then returns a null value. Callers then get an
  // empty object or array from toObject or toArray.
  static const QString py = uitest::PythonWithOpenpyxl();
  if (py.isEmpty()) return QJsonValue();
  const QString out = uitest::Run(py, {QStringLiteral(TAVI_TEST_SOURCE_DIR) + "/read_exports.py", kind, path});
  // The htm reader prints an object and the xlsx reader prints an array of rows. Output that
  // parses to a non-empty object is returned as that object. Anything else, including an empty
  // object or text that is not JSON, is returned as its array parse, which is empty unless the
  // text is an array.
  return QJsonDocument::fromJson(out.toUtf8()).object().isEmpty() ? QJsonValue(QJsonDocument::fromJson(out.toUtf8()).array())
                                                                    : QJsonValue(QJsonDocument::fromJson(out.toUtf8()).object());
}

// Splits the file on CRLF and drops empty lines, then splits each line on tabs. The result of open
// is not checked, so a file that could not be opened reads as no rows.
QList<QStringList> TextCells(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  QList<QStringList> rows;
  for (const QString& line : QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts)) rows << line.split('\t');
  return rows;
}

struct Lines {
  TMemTable t;
  TDataGrid g;
  Lines() {
    t.AddField("GoodsID", TFieldType::String, 30);
    t.AddField("GoodsName", TFieldType::String, 50);
    t.AddField("ICount", TFieldType::Integer);
    t.AddField("RPrice", TFieldType::Currency);
    t.AddField("Remark", TFieldType::String, 100);
    t.AddField("Secret", TFieldType::String, 10);
    g.AddColumn("GoodsID", U("商品编码")).FooterText(U("合计"));
    g.AddColumn("GoodsName", U("商品名称")).FooterCount(U("共：0个记录"));
    g.AddColumn("ICount", U("数量")).FooterSum();
    g.AddColumn("RPrice", U("单价")).Format(U("￥0.00")).FooterSum();
    g.AddColumn("Remark", U("备注"));
    g.AddColumn("Secret", U("隐藏")).Hidden();
    g.SetDataSet(&t);
    t.Append({{"GoodsID", "0001"}, {"GoodsName", U("纯棉T恤")}, {"ICount", 2}, {"RPrice", 59.5}, {"Secret", "x"}});
    t.Append({{"GoodsID", "0002"}, {"GoodsName", U("<b>牛仔裤</b> & 腰带")}, {"ICount", -1}, {"RPrice", 0.125},
              {"Remark", U("第一行\n第二行\t制表")}});
    t.Append({{"GoodsID", "0003"}, {"GoodsName", U("羽绒服")}, {"ICount", 10}, {"RPrice", 1234.5}});
    // Descending by GoodsID puts the data rows in the order 0003, 0002, 0001, so each export must
    // follow the view, not the table.
    g.SortBy(0, Qt::DescendingOrder);  // exported in the order shown
  }
};

}  // namespace

class Export : public TaviTest {
 protected:
  QTemporaryDir out;
};

TEST_F(Export, TheThreeFileTypesHoldTheSameCells) {
  // Fails rather than skips when the reader is missing, so a machine without openpyxl cannot pass
  // this test unseen.
  ASSERT_FALSE(uitest::PythonWithOpenpyxl().isEmpty()) << "python3-openpyxl is needed to read the spreadsheet";
  Lines l;
  const QString base = out.path() + "/grid";
  for (TExportType t : {TExportType::Xlsx, TExportType::Txt, TExportType::Htm}) {
    QString err;
    // WithExtension adds the type's extension to the base name, giving grid.xlsx, grid.txt and
    // grid.htm.
    ASSERT_TRUE(gridexport::WriteFile(l.g, gridexport::WithExtension(base, t), t, &err)) << err.toStdString();
  }
  // The text file: titles, rows in view order, footer; no hidden column; a
  // tab or line break inside a cell does not break the table.
  const QList<QStringList> txt = TextCells(base + ".txt");
  // Five rows: the titles, three data rows in view order, then the footer. The footer count is 3.
  // The quantity sum is 2 - 1 + 10 = 11, and the price sum is 59.5 + 0.125 + 1234.5 = 1294.125,
  // shown as ￥1294.13. The Remark's line break and tab each become a space.
  const QList<QStringList> expect = {
      {U("商品编码"), U("商品名称"), U("数量"), U("单价"), U("备注")},
      {"0003", U("羽绒服"), "10", U("￥1234.50"), ""},
      {"0002", U("<b>牛仔裤</b> & 腰带"), "-1", U("￥0.13"), U("第一行 第二行 制表")},
      {"0001", U("纯棉T恤"), "2", U("￥59.50"), ""},
      {U("合计"), U("共：3个记录"), "11", U("￥1294.13"), ""},
  };
  EXPECT_EQ(txt, expect);

  // The HTML table: the same texts (escaped in the file, read back whole).
  const QJsonObject htm = Read("htm", base + ".htm").toObject();
  QList<QStringList> htmRows;
  for (const QJsonValue& r : htm["rows"].toArray()) {
    QStringList cells;
    // The HTML keeps the cell's line break and tab, so they are turned into spaces here to compare
    // with the same expectation as the text file.
    for (const QJsonValue& c : r.toArray()) cells << c.toString().replace('\n', ' ').replace('\t', ' ');
    htmRows << cells;
  }
  EXPECT_EQ(htmRows, expect);

  // The spreadsheet: texts as texts, numbers as numbers with the column's format.
  const QJsonArray xlsx = Read("xlsx", base + ".xlsx").toArray();
  ASSERT_EQ(xlsx.size(), expect.size());
  for (int r = 0; r < expect.size(); ++r) {
    const QJsonArray row = xlsx[r].toArray();
    for (int c = 0; c < expect[r].size(); ++c) {
      // A row that ends early (trailing empty cells not stored) gives an empty object. Its missing
      // "v" converts to an empty string, so the cell compares as "".
      const QJsonObject cell = c < row.size() ? row[c].toObject() : QJsonObject();
      const QJsonValue v = cell["v"];
      if (v.isDouble()) {
        // A number stands where the grid shows a number; it shows the same when formatted.
        const bool money = c == 3;
        const QString shown = money ? U("￥") + QString::number(v.toDouble(), 'f', 2) : QString::number(v.toInt());
        EXPECT_EQ(cell["f"].toString(), money ? U("\"￥\"0.00") : QString("General")) << r << "," << c;
        if (!(r == 2 && c == 3)) {  // 0.125 shows 0.13, and is held exactly
          EXPECT_EQ(shown, expect[r][c]) << r << "," << c;
        }
      } else {
        EXPECT_EQ(v.isNull() ? QString() : v.toString().replace('\n', ' ').replace('\t', ' '), expect[r][c]) << r << "," << c;
      }
    }
  }
  // xlsx[2] is the second data row (row 0 holds the titles), so the spreadsheet stores 0.125
  // itself, not the rounded 0.13.
  EXPECT_DOUBLE_EQ(xlsx[2].toArray()[3].toObject()["v"].toDouble(), 0.125);
  // "0003" must come back as the string, not the number 3, so leading zeros of codes survive.
  EXPECT_EQ(xlsx[1].toArray()[0].toObject()["v"].toString(), "0003");  // codes stay text
}

TEST_F(Export, TwoLevelTitlesTakeTwoHeaderRows) {
  Lines l;
  // A "group|title" text makes a two-level title. The titles are set on the column objects
  // directly, and UpdateColumns is called before the export reads them.
  l.g.Column(2).title = U("本单|数量");
  l.g.Column(3).title = U("本单|单价");
  l.g.UpdateColumns();
  ASSERT_TRUE(gridexport::WriteFile(l.g, out.path() + "/two.txt", TExportType::Txt, nullptr));
  const QList<QStringList> txt = TextCells(out.path() + "/two.txt");
  ASSERT_GE(txt.size(), 2);
  // The first header row has the plain titles and the group name over each grouped column. The
  // second row has the sub-titles, and the ungrouped columns are left empty.
  EXPECT_EQ(txt[0], QStringList({U("商品编码"), U("商品名称"), U("本单"), U("本单"), U("备注")}));
  EXPECT_EQ(txt[1], QStringList({"", "", U("数量"), U("单价"), ""}));
  ASSERT_TRUE(gridexport::WriteFile(l.g, out.path() + "/two.htm", TExportType::Htm, nullptr));
  const QJsonObject htm = Read("htm", out.path() + "/two.htm").toObject();
  const QJsonArray rows = htm["rows"].toArray();
  // HTML merges the header: the ungrouped columns span both rows and the group spans two columns,
  // leaving only the two sub-titles in the second row.
  EXPECT_EQ(rows[0].toArray().size(), 4);  // 商品编码, 商品名称 (two rows high), 本单 (over two), 备注
  EXPECT_EQ(rows[1].toArray().size(), 2);
}

TEST_F(Export, FileNamesFollowTheRule) {
  // The proposed name is two-digit year, month, day, hour, minute and second: 2009-01-02 03:04:05
  // becomes 090102030405.
  EXPECT_EQ(gridexport::ProposedName(QDateTime(QDate(2009, 1, 2), QTime(3, 4, 5))), "090102030405");
  struct Case {
    const char* chosen;
    TExportType type;
    const char* path;
  };
  // An extension that already matches the type is kept whatever its case. Any other extension,
  // even .html for the Htm type, gets the type's extension appended.
  const Case cases[] = {
      {"/d/a", TExportType::Xlsx, "/d/a.xlsx"},      {"/d/a.XLSX", TExportType::Xlsx, "/d/a.XLSX"},
      {"/d/a.txt", TExportType::Xlsx, "/d/a.txt.xlsx"}, {"/d/b.htm", TExportType::Htm, "/d/b.htm"},
      {"/d/c.html", TExportType::Htm, "/d/c.html.htm"}, {"/d/d.Txt", TExportType::Txt, "/d/d.Txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(gridexport::WithExtension(c.chosen, c.type), c.path) << c.chosen;
}

TEST_F(Export, TheDialogProposesTheMomentAndCancelWritesNothing) {
  Lines l;
  QString proposed;
  // The hook replaces showing the dialog. It records the name the file dialog offers and answers
  // Rejected, as a cancel.
  ui::SetModalHook([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    EXPECT_TRUE(fd);
    if (fd) proposed = QFileInfo(fd->selectedFiles().value(0)).fileName();
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(l.g.ExportData());
  // Clearing the hook lets later dialogs show normally instead of reaching this lambda.
  ui::SetModalHook({});
  EXPECT_TRUE(QRegularExpression("^\\d{12}$").match(proposed).hasMatch()) << proposed.toStdString();
  // Hidden files are listed too, so not even a hidden temporary file may be left after a cancel.
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // A chosen name without the type's extension gets it.
  ui::SetModalHook([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    // Filters is indexed by the type's integer value. Picking the text filter decides the type, so
    // the bare name "list" becomes list.txt.
    fd->selectNameFilter(gridexport::Filters()[int(TExportType::Txt)]);
    fd->selectFile(out.path() + "/list");
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(l.g.ExportData());
  ui::SetModalHook({});
  EXPECT_TRUE(QFile::exists(out.path() + "/list.txt"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Export, AFileThatCannotBeWrittenGivesAMessage) {
  Lines l;
  QString err;
  // The directory does not exist, so WriteFile returns false and fills err.
  EXPECT_FALSE(gridexport::WriteFile(l.g, out.path() + "/no/such/dir/a.xlsx", TExportType::Xlsx, &err));
  EXPECT_FALSE(err.isEmpty());
  ui::SetModalHook([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    fd->selectFile(out.path() + "/no/such/dir/a");
    return int(QDialog::Accepted);
  });
  EXPECT_FALSE(l.g.ExportData());
  ui::SetModalHook({});
  // ExportData shows exactly one message, starting with "导出数据失败：", for the failed write.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(LastText().startsWith(U("导出数据失败："))) << LastText().toStdString();
  // An existing file is replaced whole.
  ASSERT_TRUE(gridexport::WriteFile(l.g, out.path() + "/r.txt", TExportType::Txt, nullptr));
  // EmptyTable drops the rows but keeps the fields and columns, so the second export still has
  // titles and a footer.
  l.t.EmptyTable();
  ASSERT_TRUE(gridexport::WriteFile(l.g, out.path() + "/r.txt", TExportType::Txt, nullptr));
  // Two lines means none of the three old data rows remained after the second write.
  EXPECT_EQ(TextCells(out.path() + "/r.txt").size(), 2);  // titles and footer
}
