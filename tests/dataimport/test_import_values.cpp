// Cells read as what their columns hold.
#include "../stock/print_qstring.h"
#include "import_files.h"
#include "import_values.h"

using namespace dataimport;

namespace {
// Both helpers build a cell whose first field is 0 and whose text is the given UTF-8 string; only
// the kind differs, so each case below shows how ReadCode treats the same text typed as text or
// stored as a number.
TSheetCell Text(const char* t) { return TSheetCell{0, TSheetCell::Text, U(t)}; }
TSheetCell Num(const char* t) { return TSheetCell{0, TSheetCell::Number, U(t)}; }
}  // namespace

// Text codes are trimmed and full-width characters narrowed, but leading zeros stay. Number cells
// pass only while they are whole and at most 15 digits, so 6.901234567890E+12 expands to its 13
// digits while 17 digits or a decimal is refused.
TEST(ImportValues, CodesKeepWhatWasTypedAndRefuseWhatASpreadsheetChanged) {
  struct Case {
    TSheetCell cell;
    const char* out;  // null: refused with `why`
    const char* why;
  } cases[] = {
      {Text("000123"), "000123", nullptr},
      {Text(" ０６９０１２３ "), "0690123", nullptr},  // full-width digits
      {Text("Ａ－01"), "A-01", nullptr},
      {Num("6901234567890"), "6901234567890", nullptr},
      {Num("6.901234567890E+12"), "6901234567890", nullptr},
      {Num("12345678901234567"), nullptr, "以数字保存（12345678901234567），超过15位或带小数的编码已被电子表格改变，请把该列设为“文本”后重新输入"},
      {Num("12.5"), nullptr, "以数字保存（12.5），超过15位或带小数的编码已被电子表格改变，请把该列设为“文本”后重新输入"},
      {Text("A1\nA2"), nullptr, "中有换行或制表符（CSV 文件的引号可能没有配对）"},
      {TSheetCell{0, TSheetCell::Formula, ""}, nullptr, "是公式，文件中没有它的计算结果（请在电子表格程序中打开并保存一次，或把公式换成数值）"},
      {TSheetCell{0, TSheetCell::Error, "#N/A"}, nullptr, "是错误值 #N/A"},
  };
  for (const Case& c : cases) {
    QString out, why;
    const bool ok = ReadCode(c.cell, &out, &why);
    // A case succeeds exactly when it has an expected output; the cell text is printed so a
    // failing case can be found among the others.
    EXPECT_EQ(ok, c.out != nullptr) << c.cell.text.toStdString();
    // On success only the output is compared, and on refusal only the reason, so a case never
    // checks both.
    if (c.out) EXPECT_EQ(out, U(c.out));
    else EXPECT_EQ(why, U(c.why));
  }
}

// Money is counted in ten-thousandths: 12.5 gives 125000, and ￥1,234.50 drops the sign and
// thousands separator to give 12345000.
TEST(ImportValues, AmountsWholeNumbersAndFactors) {
  struct MoneyCase {
    TSheetCell cell;
    qint64 units;  // -1: refused
    const char* why;
  } money[] = {
      {Text("12.5"), 125000, nullptr},
      {Text("￥1,234.50"), 12345000, nullptr},
      {Text("１２"), 120000, nullptr},  // full-width, stored as text
      {Num("59.99"), 599900, nullptr},
      {Text("0.00005"), 1, nullptr},  // the fifth decimal rounds half away from zero
      {Text("abc"), -1, "“abc”不是金额"},
      {Text("-3"), -1, "不能是负数（-3）"},
      {Text("1,23"), -1, "“1,23”不是金额"},
  };
  // The same loop covers text and number cells, since ReadMoney takes both kinds.
  for (const MoneyCase& c : money) {
    Money m;
    QString why;
    const bool ok = ReadMoney(c.cell, &m, &why);
    EXPECT_EQ(ok, c.units >= 0) << c.cell.text.toStdString();
    if (ok) EXPECT_EQ(m.Units(), c.units) << c.cell.text.toStdString();
    else EXPECT_EQ(why, U(c.why));
  }
  // The two numbers are the inclusive bounds 0 to 100 given to ReadInt.
  qlonglong n = 0;
  QString why;
  EXPECT_TRUE(ReadInt(Text("12.0"), 0, 100, &n, &why));
  EXPECT_EQ(n, 12);
  EXPECT_TRUE(ReadInt(Text("３"), 0, 100, &n, &why));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(ReadInt(Text("1.5"), 0, 100, &n, &why));
  EXPECT_EQ(why, U("“1.5”不是整数"));
  // 101 is refused by the range check, and its message names both bounds.
  EXPECT_FALSE(ReadInt(Num("101"), 0, 100, &n, &why));
  EXPECT_EQ(why, U("“101”超出范围（0 到 100）"));
  EXPECT_FALSE(ReadInt(Text("十"), 0, 100, &n, &why));
  EXPECT_EQ(why, U("“十”不是数字"));
  double f = 0;
  // A percent sign divides by 100, so 85% becomes 0.85; a plain 1.2 falls outside 0 to 1.
  EXPECT_TRUE(ReadRebate(Text("85%"), &f, &why));
  EXPECT_DOUBLE_EQ(f, 0.85);
  EXPECT_FALSE(ReadRebate(Text("1.2"), &f, &why));
  EXPECT_EQ(why, U("“1.2”不在 0 到 1 之间"));
  bool b = false;
  // Each listed word reads as true, and 否 reads as false.
  for (const char* yes : {"是", "1", "√", "Y", "true", "停售"}) {
    EXPECT_TRUE(ReadBool(Text(yes), &b, &why)) << yes;
    EXPECT_TRUE(b) << yes;
  }
  EXPECT_TRUE(ReadBool(Text("否"), &b, &why));
  EXPECT_FALSE(b);
  EXPECT_FALSE(ReadBool(Text("也许"), &b, &why));
  EXPECT_EQ(why, U("“也许”不是“是”或“否”"));
}

TEST(ImportValues, DatesFromDayNumbersAndTexts) {
  struct Case {
    TSheetCell cell;
    bool date1904;
    const char* out;  // null: refused with why
    const char* why;
  } cases[] = {
      {Num("32994"), false, "1990-05-01", nullptr},
      {Num("31532"), true, "1990-05-01", nullptr},  // a workbook counting from 1904
      {Num("59"), false, "1900-02-28", nullptr},
      {Num("61"), false, "1900-03-01", nullptr},
      {Text("1990/5/1"), false, "1990-05-01", nullptr},
      {Text("1990.05.01"), false, "1990-05-01", nullptr},
      {Text("19900501"), false, "1990-05-01", nullptr},
      {Text("1990年5月1日"), false, "1990-05-01", nullptr},
      {Text("１９９０－０５－０１"), false, "1990-05-01", nullptr},
      {Text("1990-05-01 00:00:00"), false, "1990-05-01", nullptr},
      {Text("1990-02-30"), false, nullptr, "1990年2月30日不存在"},
      {Text("5/1/1990"), false, nullptr, "“5/1/1990”不是日期（应如 1990-05-01）"},
      {Num("-3"), false, nullptr, "“-3”不是日期（应如 1990-05-01）"},
  };
  for (const Case& c : cases) {
    QString out, why;
    const bool ok = ReadDate(c.cell, c.date1904, &out, &why);
    EXPECT_EQ(ok, c.out != nullptr) << c.cell.text.toStdString();
    if (c.out) EXPECT_EQ(out, U(c.out)) << c.cell.text.toStdString();
    else EXPECT_EQ(why, U(c.why)) << c.cell.text.toStdString();
  }
}

TEST(ImportValues, LunarDaysThatExist) {
  // New Year's Eve fell on the 30th of the twelfth month of 2023 (9 February
  // 2024), on the 29th of that of 2024 (28 January 2025).
  EXPECT_TRUE(LunarDayExists(2023, 12, 30));
  // The twelfth month of 2024 has only 29 days, so its 30th is refused.
  EXPECT_FALSE(LunarDayExists(2024, 12, 30));
  EXPECT_TRUE(LunarDayExists(2024, 12, 29));
  // 2023 has a leap second month: the number is there either way.
  EXPECT_TRUE(LunarDayExists(2023, 2, 29));
  // Month 13 and day 31 are refused whatever the year, since months run 1 to 12 and days 1 to 30.
  EXPECT_FALSE(LunarDayExists(2023, 13, 1));
  EXPECT_FALSE(LunarDayExists(2023, 1, 31));
  // Outside the table only the ranges are checked.
  EXPECT_TRUE(LunarDayExists(1890, 12, 30));
}
