#pragma once
// ESC/POS for receipt printers: GB18030 text, the commands the program sends
// and a reader that turns a received job back into readable text (the
// stand-in receipt printer and the tests use it).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace escpos {

// Command bytes.
QByteArray Init();            // ESC @
QByteArray ChineseModeOn();   // FS &
QByteArray FeedLines(int n);  // ESC d n
QByteArray Cut();             // GS V 66 0: feed to the cutter and cut

// GB18030 through glibc iconv (the Qt codecs may lack it). Characters it
// cannot encode become '?'.
QByteArray ToGb18030(const QString& text);
QString FromGb18030(const QByteArray& bytes);

// Columns a text takes on a receipt printer in Chinese mode: ASCII one,
// every other character (a double-byte glyph) two.
int TextColumns(const QString& text);

// A job read back.
struct TDecoded {
  QStringList Lines;   // printed lines; cut and drawer as "<<切纸>>", "<<钱箱>>"
  int Cuts = 0;
  int DrawerPulses = 0;
  bool ChineseMode = false;  // FS & was received before any Chinese text
  QStringList Errors;        // unknown commands, Chinese text without FS &, cut-off data
};
TDecoded Decode(const QByteArray& job);

}  // namespace escpos
