// Raw receipts without a printer: the layout for 32/42/48 columns, GB18030
// and the ESC/POS reader the stand-in printer uses.
#include <gtest/gtest.h>

#include "escpos.h"
#include "money_box.h"
#include "raw_receipt.h"
#include "sys_set.h"

#include <QRegularExpression>

// Lets gtest print QString values as quoted text when an expectation on them fails.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
QString Sp(int n) { return QString(n, ' '); }

// Two goods lines. The first has a long wide-character name, a colour and a size, 2 at 59.50 =
// 119. The second is plain ASCII with no colour or size. The totals are 219 due, 300 paid and 81
// change.
TReceiptData Sample() {
  TReceiptData r;
  r.Title = U("小店/欢迎光临");
  r.Footer = U("谢谢惠顾");
  r.TransCode = "XS20261213-0001";
  r.Time = "2026-12-13 10:00:00";
  r.Cashier = U("系统管理员");
  r.Client = U("张三");
  r.Lines << TReceiptLine{U("纯棉圆领短袖T恤衫夏季新款男女同款宽松"), U("白色"), "XL", 2, M(59.5), M(119), false}
          << TReceiptLine{"Jeans", "", "", 1, M(100), M(100), false};
  r.Amount = M(219);
  r.Paid = M(300);
  r.Change = M(81);
  return r;
}
}  // namespace

TEST(RawReceiptLayout, FiftyEightMillimetresLineByLine) {
  // Every row fills the full 32 columns, where a wide character counts as two. The title is split
  // at '/' and each part is centred: "小店" is 4 columns, so (32-4)/2 = 14 spaces. The amount row is
  // 8+1+9+5+3+6 = 32. The total row is 6+20+6 = 32.
  const QStringList want = {
      Sp(14) + U("小店"),
      Sp(12) + U("欢迎光临"),
      U("单号：XS20261213-0001"),
      U("时间：2026-12-13 10:00:00"),
      U("收银员：系统管理员"),
      U("客户：张三"),
      QString(32, '-'),
      U("商品 数量") + Sp(10) + U("单价") + Sp(5) + U("金额"),
      U("纯棉圆领短袖T恤衫夏季新款男女同"),  // 31 columns: the next character needs two
      U("款宽松 白色 XL"),
      Sp(8) + "2" + Sp(9) + "59.50" + Sp(3) + "119.00",
      "Jeans",
      Sp(8) + "1" + Sp(8) + "100.00" + Sp(3) + "100.00",
      QString(32, '-'),
      U("合计：") + Sp(20) + "219.00",
      U("支付金额：") + Sp(16) + "300.00",
      U("找零：") + Sp(21) + "81.00",
      QString(32, '-'),
      Sp(12) + U("谢谢惠顾"),
  };
  EXPECT_EQ(LayoutReceipt(Sample(), 32), want);
}

TEST(RawReceiptLayout, EveryWidthKeepsToItsColumnsAndRightAlignsAmounts) {
  // Offers, arrears, the amount moved to prepaid and a free gift line are added so that every
  // optional total row and the gift mark appear.
  TReceiptData r = Sample();
  r.Offers = M(12.5);
  r.UnPay = M(30);
  r.Fill = M(4);
  r.Lines << TReceiptLine{U("赠品袜子"), U("黑"), "", 1, M(0), M(0), true};
  for (int cols : {32, 42, 48}) {
    SCOPED_TRACE(cols);
    const QStringList lines = LayoutReceipt(r, cols);
    for (const QString& l : lines) EXPECT_LE(escpos::TextColumns(l), cols) << l.toStdString();
    // Totals end at the last column.
    for (const auto& [label, amount] : std::vector<std::pair<QString, QString>>{
             {U("合计："), "219.00"}, {U("优惠金额："), "12.50"}, {U("支付金额："), "300.00"},
             {U("找零："), "81.00"}, {U("本单欠款："), "30.00"}, {U("转存预付："), "4.00"}}) {
      const QStringList hit = lines.filter(label);
      ASSERT_EQ(hit.size(), 1) << label.toStdString();
      EXPECT_TRUE(hit[0].endsWith(amount));
      EXPECT_EQ(escpos::TextColumns(hit[0]), cols) << hit[0].toStdString();
    }
    // Each goods line's amount row is full width; the gift is marked.
    for (const QString& amount : {QString("119.00"), QString("100.00"), QString("0.00")}) {
      // An amount row has only spaces and numbers: quantity, unit price, and then the amount it
      // must end with.
      const QStringList rows = lines.filter(QRegularExpression("^ +\\d+ +[\\d.]+ +" + QRegularExpression::escape(amount) + "$"));
      ASSERT_FALSE(rows.isEmpty()) << amount.toStdString();
      EXPECT_EQ(escpos::TextColumns(rows[0]), cols);
    }
    EXPECT_EQ(lines.filter(U("赠品袜子(赠) 黑")).size(), 1);
    // The wrapped name loses nothing.
    EXPECT_TRUE(lines.join("").contains(U("纯棉圆领短袖T恤衫夏季新款男女同款宽松 白色 XL")));
  }
  // 42 and 48 columns keep the whole long name on fewer lines than 32.
  EXPECT_EQ(LayoutReceipt(r, 48).filter(U("纯棉")).first(), U("纯棉圆领短袖T恤衫夏季新款男女同款宽松 白色 XL"));
}

TEST(RawReceiptLayout, ColumnsFollowTheStyleUnlessSet) {
  TSysSetCls s;
  struct Case { int style, columns, want; };
  // Styles 0 and 1 give 32 columns and styles 2 and 3 give 42. A FReceiptColumns value other than
  // 0 overrides the style, as in 48 with style 0 and 32 with style 3.
  for (const Case& c : {Case{0, 0, 32}, Case{1, 0, 32}, Case{2, 0, 42}, Case{3, 0, 42}, Case{0, 48, 48}, Case{3, 32, 32}}) {
    s.FSmallStyle = c.style;
    s.FReceiptColumns = c.columns;
    EXPECT_EQ(ReceiptColumns(s), c.want) << c.style << "/" << c.columns;
  }
}

TEST(EscPos, Gb18030IsTheRealEncoding) {
  // Two-byte GBK range, the euro sign and a four-byte GB18030 character.
  EXPECT_EQ(escpos::ToGb18030(U("中A")), QByteArray("\xD6\xD0" "A"));
  EXPECT_EQ(escpos::ToGb18030(U("€")), QByteArray("\xA2\xE3"));
  EXPECT_EQ(escpos::ToGb18030(U("\U00020000")), QByteArray("\x95\x32\x82\x36"));
  const QString text = U("纯棉T恤 ￥59.50 𠀀");
  // The round trip keeps the full-width yuan sign and the four-byte character unchanged.
  EXPECT_EQ(escpos::FromGb18030(escpos::ToGb18030(text)), text);
  // Three wide characters and one narrow one: 2+2+1+2 = 7.
  EXPECT_EQ(escpos::TextColumns(U("纯棉T恤")), 7);
  // A QString holds this character as a surrogate pair, yet it still measures as one wide
  // character.
  EXPECT_EQ(escpos::TextColumns(U("\U00020000")), 2);
}

TEST(EscPos, JobCarriesChineseModeCutAndDrawer) {
  const QByteArray job = BuildReceiptJob({U("小店"), "A 1.00"}, true);
  // With the drawer flag set, MoneyBoxPulse() sits inside the fixed prefix of the job. The
  // expected ending is compared byte for byte.
  EXPECT_TRUE(job.startsWith(QByteArray("\x1b\x40", 2) + MoneyBoxPulse() + QByteArray("\x1c\x26", 2)));
  EXPECT_TRUE(job.endsWith(QByteArray("\x1d\x56\x42\x00", 4)));
  const escpos::TDecoded d = escpos::Decode(job);
  EXPECT_TRUE(d.Errors.isEmpty()) << d.Errors.join('\n').toStdString();
  // The four empty lines between the text and the cut marker are feed lines that the builder adds
  // before the cut.
  EXPECT_EQ(d.Lines, (QStringList{U("<<钱箱>>"), U("小店"), "A 1.00", "", "", "", "", U("<<切纸>>")}));
  EXPECT_EQ(d.Cuts, 1);
  EXPECT_EQ(d.DrawerPulses, 1);
  EXPECT_TRUE(d.ChineseMode);
  // Without the drawer: no pulse.
  EXPECT_EQ(escpos::Decode(BuildReceiptJob({"x"}, false)).DrawerPulses, 0);
}

TEST(EscPos, ReaderNamesWhatIsWrong) {
  struct Case {
    QByteArray job;
    QString error;  // start of the one error expected
    QStringList lines;
  };
  const QByteArray zhong("\xD6\xD0", 2);
  // In the first case, Chinese bytes arrive while Chinese mode is off. They are still decoded as
  // 中, but an error is recorded. In the second case, only the print after mode is switched off is
  // flagged, so exactly one error appears. The unknown-command case names only two bytes, and the
  // byte after them is read as text, giving "kx". A final line with no newline is still kept.
  const Case cases[] = {
      {QByteArray("\x1b\x40", 2) + zhong + "\n", U("汉字模式未开启时收到汉字：D6 D0"), {U("中")}},
      {QByteArray("\x1c\x26", 2) + zhong + "\n" + QByteArray("\x1c\x2e", 2) + zhong + "\n",
       U("汉字模式未开启时收到汉字：D6 D0"), {U("中"), U("中")}},
      {QByteArray("ab\n\x1b\x70\x00", 6), U("指令不完整：1B 70 00"), {"ab"}},
      {QByteArray("\x1d\x28\x6b", 3) + "x\n", U("未知指令：1D 28"), {"kx"}},
      {QByteArray("tail"), U("末行没有换行：74 61 69 6C"), {"tail"}},
      // Other cut forms and ignored formatting are read without error.
      {QByteArray("\x1b\x61\x01" "c\n\x1d\x56\x01", 8), QString(), {"c", U("<<切纸>>")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toHex(' ').toStdString());
    const escpos::TDecoded d = escpos::Decode(c.job);
    if (c.error.isEmpty()) EXPECT_TRUE(d.Errors.isEmpty()) << d.Errors.join('\n').toStdString();
    else {
      ASSERT_EQ(d.Errors.size(), 1) << d.Errors.join('\n').toStdString();
      EXPECT_EQ(d.Errors[0], c.error);
    }
    EXPECT_EQ(d.Lines, c.lines);
  }
}
