// Display formats and the in-memory table.
#include <gtest/gtest.h>

#include "display_format.h"
#include "mem_table.h"
#include "tavi_fixture.h"

TEST(DisplayFormat, FormatsLikeTheWindowsDeclareThem) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"￥0.00", 12.3, "￥12.30"},
      {"￥0.00", 1.005, "￥1.01"},       // half away from zero on the decimal text
      {"￥0.00", -1.005, "-￥1.01"},     // the minus goes in front of everything
      {"￥0.00", -0.001, "￥0.00"},      // no "-0.00"
      {"0.00", 2.675, "2.68"},
      {"0.00", 1.004951, "1.00"},        // one rounding only, never via 4 decimals
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0.##", 0.5, "0.5"},
      {"0.##", 2.0, "2"},
      {"合计：0条记录", 12, "合计：12条记录"},
      {"共：0个记录", 0, "共：0个记录"},
      {"\"0\"#0.0", 3.25, "03.3"},  // quoted literal text holding a 0
      {"", 0.1, "0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fmt::FormatFloat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.text)) << c.format << " " << c.value;
  EXPECT_EQ(fmt::FormatFloat(QString::fromUtf8("合计：0条记录"), qlonglong(100000)), QString::fromUtf8("合计：100000条记录"));
  EXPECT_EQ(fmt::FormatMoney("0.00", Money::FromUnits(10050)), "1.01");  // 1.005 exactly
  EXPECT_EQ(fmt::FormatMoney("0.00", Money::FromUnits(-10049)), "-1.00");
  EXPECT_EQ(fmt::FormatMoney("", Money::FromUnits(12345)), "1.2345");
  EXPECT_EQ(fmt::Rounded(0.125, 2), "0.13");
  EXPECT_EQ(fmt::Rounded(9.995, 2), "10.00");
  EXPECT_EQ(fmt::Decimals(QString::fromUtf8("￥0.00")), 2);
  EXPECT_EQ(fmt::Decimals(QString::fromUtf8("合计")), -1);
  // Values of a data set: texts stay, NULL is empty, numeric text follows the format.
  EXPECT_EQ(fmt::FormatValue("0.00", QVariant("12.5")), "12.50");
  EXPECT_EQ(fmt::FormatValue("0.00", QVariant("A001")), "A001");
  EXPECT_EQ(fmt::FormatValue("0.00", QVariant()), "");
}

TEST(MemTable, FieldsRowsAndCalculatedFields) {
  TMemTable t;
  t.AddField("GoodsID", TFieldType::String, 5);
  t.AddField("ICount", TFieldType::Integer);
  t.AddField("SalePrice", TFieldType::Currency);
  t.AddField("IsZengSong", TFieldType::Boolean);
  t.AddCalcField("TotalMoney", TFieldType::Currency, [](const TMemTable& m, int r) {
    return (m.Cur(r, "SalePrice") * m.Int(r, "ICount")).ToVariant();
  });
  t.Append({{"goodsid", "A0010101"}, {"ICount", 3}, {"SalePrice", "19.99"}});  // names without regard to case
  t.Append({{"GoodsID", "B1"}, {"ICount", "2"}, {"SalePrice", 0.1}, {"IsZengSong", "1"}});
  ASSERT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.Str(0, "GoodsID"), "A0010");  // cut to the field's size
  EXPECT_EQ(t.Cur(0, "TotalMoney"), Money::FromUnits(599700));
  EXPECT_EQ(t.Sum("TotalMoney"), Money::FromUnits(601700));
  EXPECT_TRUE(t.Bool(1, "IsZengSong"));
  EXPECT_TRUE(t.IsNull(0, "IsZengSong"));
  // Money sums exactly where doubles drift.
  for (int i = 0; i < 10; ++i) t.Append({{"SalePrice", 0.1}, {"ICount", 1}});
  EXPECT_EQ(t.Sum("SalePrice"), Money::FromUnits(199900 + 1000 + 10000));
  // A text that is not a number never becomes one.
  t.SetValue(0, "ICount", "abc");
  EXPECT_TRUE(t.IsNull(0, "ICount"));
  t.SetValue(0, "SalePrice", "12,5");
  EXPECT_TRUE(t.IsNull(0, "SalePrice"));
  // A calculated field cannot be written; an unknown field is an error.
  t.SetValue(1, "TotalMoney", 5);
  EXPECT_EQ(t.Cur(1, "TotalMoney"), Money::FromUnits(2000));
  EXPECT_THROW(t.Value(0, "NoSuchField"), EDbError);
  EXPECT_THROW(t.Append({{"NoSuchField", 1}}), EDbError);
  t.Delete(0);
  EXPECT_EQ(t.Str(0, "GoodsID"), "B1");
  t.EmptyTable();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.FieldCount(), 5);  // fields stay
}

class MemTableDb : public TaviDemoTest {};

TEST_F(MemTableDb, LoadsAQueryWithItsFieldsOrIntoDeclaredOnes) {
  TMemTable t;
  t.LoadFrom(RunSql("select StyleID, GoodsName, SalePrice1, CostPrice from goodsinfo order by StyleID"));
  // The query's columns in its order (a server names them in lower case;
  // fields are found without regard to case).
  EXPECT_EQ(t.FieldNames().join(',').toLower(), "styleid,goodsname,saleprice1,costprice");
  EXPECT_EQ(t.RecordCount(), Num("select count(*) from goodsinfo"));
  EXPECT_EQ(t.Str(0, "styleid"), "A001");
  EXPECT_EQ(t.FieldDef(0).type, TFieldType::String);

  TMemTable d;
  d.AddField("StyleID", TFieldType::String, 20);
  d.AddField("Price", TFieldType::Currency);
  d.AddField("SalePrice1", TFieldType::Currency);
  d.LoadFrom(RunSql("select * from goodsinfo where StyleID=:s", {"A002"}));
  ASSERT_EQ(d.RecordCount(), 1);
  EXPECT_TRUE(d.IsNull(0, "Price"));  // not in the query
  EXPECT_EQ(d.Cur(0, "SalePrice1"), Money::FromVariant(DM().Scalar("select SalePrice1 from goodsinfo where StyleID='A002'")));
  d.LoadFrom(nullptr);  // a query without rows
  EXPECT_EQ(d.RecordCount(), 0);
  EXPECT_EQ(d.FieldCount(), 3);
}
