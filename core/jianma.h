#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Pinyin initials ("简码") of a name, the search key stored beside goods,
// clients, suppliers and gift articles: 服装店A1 -> FZDA1, 长袖衬衫 -> CXCS.
//
// The text is read in the GBK code page, character by character:
//  - a single-byte character: digits and Latin letters stay (upper-cased),
//    anything else is dropped (kept as it is with jmKeepOthers);
//  - row 0xA2 numbered symbols (①, ⑰, Ⅻ ...) give their digits;
//  - row 0xA3 full-width forms give their half-width character when it is a
//    digit or letter (any character with jmKeepOthers);
//  - row 0xA6 Greek letters give their upper-cased transliteration (θ -> TH);
//  - any other double-byte character gives the first letter of its pinyin
//    syllable, upper-cased, or the whole syllable with jmWholeSyllable.
// Characters outside GBK (emoji, lone surrogates) read as "?", which is dropped
// like any other punctuation, or kept with jmKeepOthers.
enum JianMaFlag {
  jmWholeSyllable = 1,  // whole syllables: 中国 -> ZHONGGUO
  jmMarkUnknown = 2,    // "?" for a double-byte character without a reading
  jmKeepOthers = 4,     // keep punctuation, spaces and other single-byte characters
};

// Initials of `text`. The result is cut to `maxLen` characters; maxLen <= 0
// means no limit. Takes microseconds per name: editors call it on every keystroke.
QString MakeJianMa(const QString& text, int flags = 0, int maxLen = 0);

// The same on text that is already GBK bytes (e.g. read from an old GBK file).
// A lead byte without a valid trail byte counts as a single-byte character.
QByteArray MakeJianMaGbk(QByteArrayView gbk, int flags = 0, int maxLen = 0);

// `text` in the GBK code page; a character outside GBK becomes "?".
QByteArray ToGbk(QStringView text);

// Pinyin syllable (lower case, "v" for u-umlaut) of one GBK double-byte
// character, empty when it has none.
QByteArray GbkPinyin(unsigned char lead, unsigned char trail);
