#include <gtest/gtest.h>

#include <QSet>
#include <iterator>

#include "jianma.h"

namespace {

struct Case {
  const char* text;  // UTF-8
  int flags;
  int maxLen;
  const char* expected;
};

void RunCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c)
    EXPECT_EQ(MakeJianMa(QString::fromUtf8(c->text), c->flags, c->maxLen), QString::fromUtf8(c->expected))
        << "text \"" << c->text << "\" flags " << c->flags << " maxLen " << c->maxLen;
}

// Syllable of one character, read through its GBK code.
QByteArray PinyinOf(const QString& ch) {
  const QByteArray g = ToGbk(ch);
  if (g.size() != 2) return "<not double-byte>";
  return GbkPinyin(static_cast<unsigned char>(g[0]), static_cast<unsigned char>(g[1]));
}

}  // namespace

TEST(JianMa, NamesOfGoodsAndShops) {
  const Case cases[] = {
      {"服装店A1", 0, 0, "FZDA1"},
      {"T恤", 0, 0, "TX"},
      {"长袖衬衫", 0, 0, "CXCS"},
      {"牛仔裤", 0, 0, "NZK"},
      {"羽绒服", 0, 0, "YRF"},
      {"连衣裙", 0, 0, "LYQ"},
      {"中国", 0, 0, "ZG"},
      {"啊", 0, 0, "A"},
      {"弹力打底裤", 0, 0, "TLDDK"},
      {"咖啡色风衣", 0, 0, "KFSFY"},
      {"银行", 0, 0, "YX"},
      {"绿色", 0, 0, "LS"},
      {"乙炔", 0, 0, "YQ"},
      {"粘扣夹克", 0, 0, "ZKJK"},
      {"柞蚕丝衬衫", 0, 0, "ZCSCS"},
      {"abc xyz-09", 0, 0, "ABCXYZ09"},
      {"Nike 运动鞋 42码", 0, 0, "NIKEYDX42M"},
      {"", 0, 0, ""},
      {" ,.;:!?()[]{}<>@#$%^&*_-+=/\\|'\"~`", 0, 0, ""},
      {"　，。、；：！？（）《》【】“”‘’…—￥·", 0, 0, ""},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(JianMa, SymbolRows) {
  const Case cases[] = {
      // row A2: numbered symbols give their digits
      {"①⑨⒄⒛", 0, 0, "191720"},
      {"⑴⒇⒈ⅰⅸ", 0, 0, "120119"},
      {"㈠㈩ⅠⅫ", 0, 0, "110112"},
      // row A3: full-width letters and digits become half-width, upper-cased
      {"ＡＢＣ１２３ｘｙｚ", 0, 0, "ABC123XYZ"},
      {"Ｔ恤（Ｌ）", 0, 0, "TXL"},
      // row A6: Greek transliteration, capitals and small letters alike
      {"ΑΒΓΔΕΖΗΘΙΚΛΜ", 0, 0, "ABGDEZETHIKLM"},
      {"νξοπρστυφχψω", 0, 0, "NXOPRSTUPHKHPSO"},
      {"α-θ", jmWholeSyllable, 0, "ATH"},
      // other rows: kana, Cyrillic, box drawing, pinyin letters have no reading
      {"あアЖ─ā", 0, 0, ""},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(JianMa, Flags) {
  const Case cases[] = {
      // 1: whole syllables, v for u-umlaut
      {"中国", jmWholeSyllable, 0, "ZHONGGUO"},
      {"服装店A1", jmWholeSyllable, 0, "FUZHUANGDIANA1"},
      {"女装", jmWholeSyllable, 0, "NVZHUANG"},
      {"略", jmWholeSyllable, 0, "LVE"},
      // 2: "?" for a double-byte character without a reading, nothing else changes
      {"中あ国", jmMarkUnknown, 0, "Z?G"},
      {"中-Ж　国", jmMarkUnknown, 0, "Z??G"},
      {"α︵①", jmMarkUnknown, 0, "A1"},   // Greek row and A2 row never give "?"
      {"中-国", jmMarkUnknown, 0, "ZG"},
      // 4: other single-byte characters stay as they are; full-width ones turn half-width
      {"T恤 (L)", jmKeepOthers, 0, "TX (L)"},
      {"A-1，B！", jmKeepOthers, 0, "A-1,B!"},
      {"ａｂ", jmKeepOthers, 0, "AB"},
      {"中あ国", jmKeepOthers, 0, "ZG"},
      // all together
      {"中-あ ａ", jmWholeSyllable | jmMarkUnknown | jmKeepOthers, 0, "ZHONG-? A"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(JianMa, MaximumLength) {
  const Case cases[] = {
      {"服装店A1", 0, 3, "FZD"},
      {"服装店A1", 0, 5, "FZDA1"},
      {"服装店A1", 0, 50, "FZDA1"},
      {"服装店A1", 0, 0, "FZDA1"},    // 0: no limit
      {"服装店A1", 0, -7, "FZDA1"},   // negative: no limit
      {"中国", jmWholeSyllable, 2, "ZH"},  // the cut counts result characters
      {"⒘", 0, 1, "1"},
      {"θ", 0, 1, "T"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(JianMa, BadInputGivesASaneString) {
  const QString emoji = QString::fromUtf8("😀");
  const QChar lone_high(char16_t(0xD83D)), lone_low(char16_t(0xDE00));
  const QString bad = QString("A") + lone_high + QString::fromUtf8("中") + lone_low + emoji + "B";

  // Characters outside GBK read as "?": dropped, or kept with flag 4 (one per character).
  EXPECT_EQ(MakeJianMa(bad), "AZB");
  EXPECT_EQ(MakeJianMa(bad, jmKeepOthers), "A?Z??B");
  EXPECT_EQ(MakeJianMa(emoji + emoji, jmKeepOthers), "??");
  EXPECT_EQ(MakeJianMa(QString(lone_low) + lone_high), "");   // reversed pair is two lone halves
  EXPECT_EQ(MakeJianMa(QString(lone_low) + lone_high, jmKeepOthers), "??");
  // Not in GBK: Korean, a CJK extension B character.
  EXPECT_EQ(MakeJianMa(QString::fromUtf8("한𠀀中"), jmKeepOthers), "??Z");

  // Control characters and NUL inside the text.
  QString ctrl = QString("A") + QChar(0) + "\t\n" + QString::fromUtf8("中");
  EXPECT_EQ(MakeJianMa(ctrl), "AZ");
  EXPECT_EQ(MakeJianMa(ctrl, jmKeepOthers), QString("A") + QChar(0) + "\t\nZ");

  // A very long name.
  QString longName;
  for (int i = 0; i < 25000; ++i) longName += QString::fromUtf8("长袖") + emoji;
  const QString all = MakeJianMa(longName);
  EXPECT_EQ(all.size(), 50000);
  EXPECT_TRUE(all.startsWith("CXCX"));
  EXPECT_EQ(MakeJianMa(longName, jmWholeSyllable, 10), "CHANGXIUCH");
}

// The literal byte reading, on GBK text that did not come from Unicode.
TEST(JianMa, RawGbkBytes) {
  struct ByteCase {
    QByteArray in;
    int flags;
    QByteArray expected;
  };
  const ByteCase cases[] = {
      {QByteArray("\xD6\xD0\xB9\xFA", 4), 0, "ZG"},
      {QByteArray("\xD6\x31", 2), 0, "1"},          // lead byte before a byte below 0x40
      {QByteArray("\xD6\x31", 2), jmKeepOthers, QByteArray("\xD6\x31", 2)},
      {QByteArray("A\xD6", 2), 0, "A"},             // lead byte at the end
      {QByteArray("\x80z", 2), 0, "Z"},
      {QByteArray("\x80z", 2), jmKeepOthers, "\x80Z"},
      {QByteArray("\xA2\x50", 2), 0, ""},           // row A2 below 0xA1
      {QByteArray("\xA2\x50", 2), jmMarkUnknown, "?"},
      {QByteArray("\xA2\xAB", 2), jmMarkUnknown, ""},  // unused A2 slot: no digits, no "?"
      {QByteArray("\xA3\x50\xA3\x90", 4), jmKeepOthers, ""},  // no half-width form below 0xA1
      {QByteArray("\xA3\xA1\xA3\xC1", 4), jmKeepOthers, "!A"},
      {QByteArray("\xA6\xE0", 2), jmMarkUnknown, ""},  // Greek row outside the letters
      {QByteArray("\xD6\x7F", 2), jmMarkUnknown, "?"},  // no character at trail 0x7F
      {QByteArray("\xFF\x41", 2), jmMarkUnknown, "?"},  // lead 0xFF is no GBK row
      {QByteArray("\xFE\xFE", 2), jmMarkUnknown, "?"},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(MakeJianMaGbk(c.in, c.flags), c.expected) << c.in.toHex().constData() << " flags " << c.flags;
  EXPECT_EQ(MakeJianMaGbk(QByteArray("\xD6\xD0\xB9\xFA", 4), jmWholeSyllable, 3), "ZHO");
}

TEST(JianMa, GbkConversion) {
  EXPECT_EQ(ToGbk(u"A中啊"), QByteArray("A\xD6\xD0\xB0\xA1", 5));
  EXPECT_EQ(ToGbk(u"①Ａα"), QByteArray("\xA2\xD9\xA3\xC1\xA6\xC1", 6));
  EXPECT_EQ(ToGbk(u"\u4E02"), QByteArray("\x81\x40", 2));   // first GBK extension character
  EXPECT_EQ(ToGbk(u"\u20AC\U0001F600"), "??");
  // Both paths read the same.
  const QString text = QString::fromUtf8("服装店A1 Ｔ恤① αΘ 😀あ，");
  for (int flags = 0; flags < 8; ++flags)
    EXPECT_EQ(MakeJianMa(text, flags), QString::fromLatin1(MakeJianMaGbk(ToGbk(text), flags))) << flags;
}

TEST(JianMaTable, KnownReadings) {
  const struct {
    const char* ch;
    const char* pinyin;
  } cases[] = {
      {"中", "zhong"}, {"国", "guo"}, {"服", "fu"}, {"装", "zhuang"}, {"啊", "a"},
      {"长", "chang"}, {"行", "xing"}, {"仔", "zai"}, {"绿", "lv"}, {"女", "nv"},
      {"略", "lve"}, {"袖", "xiu"}, {"裤", "ku"}, {"鞋", "xie"}, {"帽", "mao"},
      {"丂", "kao"}, {"齄", "zha"}, {"嗲", "dia"},
      // Where the sources pick a rarer reading, GB2312's own filing decides.
      {"炔", "que"}, {"粘", "zhan"}, {"柞", "zuo"}, {"肋", "lei"},
  };
  for (const auto& c : cases) EXPECT_EQ(PinyinOf(QString::fromUtf8(c.ch)), QByteArray(c.pinyin)) << c.ch;
  EXPECT_EQ(PinyinOf(QString::fromUtf8("あ")), "");
  EXPECT_EQ(GbkPinyin(0xD6, 0x7F), "");
  EXPECT_EQ(GbkPinyin(0x80, 0xA1), "");
  EXPECT_EQ(GbkPinyin(0xFF, 0xA1), "");
}

// The first level of GB2312 (0xB0A1-0xD7F9) is ordered by pinyin: the initial of
// every character must fall in its letter's block, except for polyphones whose
// everyday reading differs from the one the code page sorted them under. A
// shifted table or a wrong code page breaks this at once.
TEST(JianMaTable, AgreesWithGb2312PinyinOrder) {
  const struct {
    int start;
    char letter;
  } blocks[] = {
      {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
      {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
      {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
      {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'}, {0xD7FA, 0},
  };
  QSet<QByteArray> expected;  // GBK codes, hex
  for (const char* ch : {"辟", "藏", "匙", "幢", "弹", "翟", "调", "囤", "脯", "蛤", "槛", "咯", "曝",
                         "伺", "畜", "曾"})
    expected.insert(ToGbk(QString::fromUtf8(ch)).toHex());

  QSet<QByteArray> seen;
  for (size_t b = 0; b + 1 < std::size(blocks); ++b) {
    for (int code = blocks[b].start; code < blocks[b + 1].start; ++code) {
      const unsigned char lead = code >> 8, trail = code & 0xFF;
      if (trail < 0xA1 || trail > 0xFE) continue;
      const QByteArray py = GbkPinyin(lead, trail);
      ASSERT_FALSE(py.isEmpty()) << std::hex << code;
      if (py[0] != blocks[b].letter) seen.insert(QByteArray::number(code, 16));
    }
  }
  EXPECT_EQ(seen, expected);
}

// Every Chinese character of GBK has a reading, except a few Japanese unit
// characters that read as two syllables; every syllable is 1 to 6 lower-case letters.
TEST(JianMaTable, CoversTheCodePage) {
  auto isHanArea = [](int lead, int trail) {
    if (trail == 0x7F) return false;
    if (lead <= 0xA0) return true;                                                    // GBK/3
    if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) return lead != 0xD7 || trail < 0xFA;  // GB2312
    return lead >= 0xAA && lead <= 0xFD && trail < 0xA1;                               // GBK/4
  };
  QSet<QByteArray> without;
  for (const char* ch : {"兙", "兡", "嗧", "桛", "烪", "瓧", "瓰", "瓱", "瓼", "甅"})
    without.insert(ToGbk(QString::fromUtf8(ch)).toHex());

  QSet<QByteArray> syllables, missing;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const QByteArray py = GbkPinyin(lead, trail);
      if (py.isEmpty()) {
        if (isHanArea(lead, trail)) missing.insert(QByteArray::number(lead * 256 + trail, 16));
        continue;
      }
      syllables.insert(py);
      ASSERT_LE(py.size(), 6);
      for (char c : py) ASSERT_TRUE(c >= 'a' && c <= 'z') << py.constData();
    }
  EXPECT_EQ(missing, without);
  EXPECT_GT(syllables.size(), 390);
  EXPECT_LT(syllables.size(), 430);
}
