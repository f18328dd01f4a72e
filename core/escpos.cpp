/*
 * Builds the command bytes the program sends to a receipt printer, converts text to and from
 * GB18030 through iconv, measures how many columns a text takes, and reads a received job back
 * into lines. Convert is the single iconv wrapper both converters use. ToGb18030 tries the whole
 * text in one call and falls back to converting character by character, so an unencodable
 * character costs only one '?'. Decode walks the job byte by byte. It gathers printable bytes into
 * the current line until LF and counts cuts and drawer pulses. It tracks Chinese mode and records
 * unknown or cut-off commands as errors.
 */
#include "escpos.h"

#include <iconv.h>

#include <cerrno>

namespace escpos {
namespace {

// One iconv conversion.
QByteArray Convert(const char* to, const char* from, const QByteArray& in, bool* ok) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok) *ok = false;
    return QByteArray();
  }
  QByteArray out;
  // The output starts at twice the input plus some slack. On E2BIG it is doubled, and dst is
  // re-based from the bytes already written because the resize may move the buffer.
  out.resize(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.constData());
  size_t srcLeft = static_cast<size_t>(in.size());
  char* dst = out.data();
  size_t dstLeft = static_cast<size_t>(out.size());
  bool good = true;
  while (srcLeft > 0) {
    // A result other than -1 means all remaining input was converted, so the loop ends.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      const qsizetype used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = static_cast<size_t>(out.size() - used);
    } else {
      // Any other iconv error stops the conversion and reports failure, though the bytes converted
      // so far are still returned.
      good = false;
      break;
    }
  }
  out.resize(dst - out.data());
  iconv_close(cd);
  if (ok) *ok = good;
  return out;
}

QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }
}  // namespace

QByteArray Init() { return QByteArray("\x1b\x40", 2); }
QByteArray ChineseModeOn() { return QByteArray("\x1c\x26", 2); }
// The count goes out as a single parameter byte, so it is clamped: FeedLines(300) sends 255 and
// FeedLines(-1) sends 0.
QByteArray FeedLines(int n) { return QByteArray("\x1b\x64", 2) + char(qBound(0, n, 255)); }
QByteArray Cut() { return QByteArray("\x1d\x56\x42\x00", 4); }

QByteArray ToGb18030(const QString& text) {
  QByteArray out;
  out.reserve(text.size() * 2);
  // Character by character only when the whole text fails: the common case
  // is one call.
  bool ok = true;
  out = Convert("GB18030", "UTF-8", text.toUtf8(), &ok);
  if (ok) return out;
  out.clear();
  for (const QChar* p = text.constData(), *e = p + text.size(); p < e; ++p) {
    // A surrogate pair is converted as one character so that a character outside the BMP is not
    // split into two halves that cannot be converted.
    const int len = (p->isHighSurrogate() && p + 1 < e) ? 2 : 1;
    bool one = true;
    const QByteArray b = Convert("GB18030", "UTF-8", QString(p, len).toUtf8(), &one);
    out += one ? b : QByteArray("?");
    p += len - 1;
  }
  return out;
}

QString FromGb18030(const QByteArray& bytes) {
  bool ok = true;
  const QByteArray u = Convert("UTF-8", "GB18030", bytes, &ok);
  return QString::fromUtf8(u);
}

int TextColumns(const QString& text) {
  int n = 0;
  for (const QChar* p = text.constData(), *e = p + text.size(); p < e; ++p) {
    // A surrogate pair counts as one non-ASCII character, so 2 columns; "A中" gives 1 + 2 = 3.
    if (p->isLowSurrogate()) continue;  // the pair counts once
    n += p->unicode() < 0x80 ? 1 : 2;
  }
  return n;
}

TDecoded Decode(const QByteArray& job) {
  TDecoded d;
  QByteArray text;  // bytes of the line being printed
  bool lineStarted = false;
  // A line holding any byte of 0x80 or above is decoded as GB18030 and otherwise as Latin-1. Such
  // a line is reported when FS & has not been received.
  auto endLine = [&] {
    bool wide = false;
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) wide = true;
    if (wide && !d.ChineseMode) d.Errors << QString::fromUtf8("汉字模式未开启时收到汉字：") + Hex(text);
    d.Lines << (wide ? FromGb18030(text) : QString::fromLatin1(text));
    text.clear();
    lineStarted = false;
  };
  // Commands that add their own output line end any pending text first, so text printed before a
  // cut is not merged into the "<<切纸>>" line.
  auto flush = [&] {
    if (lineStarted || !text.isEmpty()) endLine();
  };
  const qsizetype n = job.size();
  auto at = [&](qsizetype i) { return static_cast<unsigned char>(job[i]); };
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = at(i);
    // Checks that `count` parameter bytes follow position i. When they do not, the rest of the job
    // is logged as incomplete and i jumps to the end; callers also break. Example: a job ending in
    // ESC d has i + 2 not below n, so it fails.
    auto need = [&](qsizetype count) {
      if (i + count < n) return true;
      d.Errors << QString::fromUtf8("指令不完整：") + Hex(job.mid(i));
      i = n;
      return false;
    };
    if (c == 0x0a) {
      endLine();
    } else if (c == 0x0d) {
      // CR is ignored, so CR LF ends a line only once.
      continue;
    } else if (c == 0x1b) {
      if (!need(1)) break;
      const unsigned char k = at(i + 1);
      if (k == '@') {  // init: Chinese mode off as a printer's default
        flush();
        d.ChineseMode = false;
        i += 1;
      } else if (k == 'p') {
        if (!need(4)) break;
        flush();
        ++d.DrawerPulses;
        d.Lines << QString::fromUtf8("<<钱箱>>");
        i += 4;
      } else if (k == 'd') {
        if (!need(2)) break;
        flush();
        for (int f = 0; f < at(i + 2); ++f) d.Lines << QString();
        i += 2;
      } else if (k == 'a' || k == 'E' || k == '!' || k == '-' || k == 'G' || k == 'M' || k == 't' || k == 'R') {
        if (!need(2)) break;
        i += 2;  // alignment, emphasis, print mode, font, code table: no effect on the text
      } else if (k == '2') {
        i += 1;
      } else {
        d.Errors << QString::fromUtf8("未知指令：") + Hex(job.mid(i, 2));
        i += 1;
      }
    } else if (c == 0x1c) {
      if (!need(1)) break;
      const unsigned char k = at(i + 1);
      if (k == '&') d.ChineseMode = true;
      else if (k == '.') d.ChineseMode = false;
      else d.Errors << QString::fromUtf8("未知指令：") + Hex(job.mid(i, 2));
      i += 1;
    } else if (c == 0x1d) {
      if (!need(1)) break;
      const unsigned char k = at(i + 1);
      if (k == 'V') {
        if (!need(2)) break;
        const unsigned char m = at(i + 2);
        flush();
        ++d.Cuts;
        d.Lines << QString::fromUtf8("<<切纸>>");
        // GS V with m of 65 or 66 carries one more parameter byte, so Cut()'s four bytes are
        // consumed whole.
        if (m == 65 || m == 66) {
          if (!need(3)) break;
          i += 3;
        } else {
          i += 2;
        }
      } else if (k == '!') {
        if (!need(2)) break;
        i += 2;
      } else {
        d.Errors << QString::fromUtf8("未知指令：") + Hex(job.mid(i, 2));
        i += 1;
      }
    } else if (c == 0x10) {  // DLE EOT n: status request, no print
      if (!need(2)) break;
      i += 2;
    } else if (c < 0x20 && c != 0x09) {
      d.Errors << QString::fromUtf8("未知控制字符：") + Hex(job.mid(i, 1));
    } else {
      text += static_cast<char>(c);
      lineStarted = true;
    }
  }
  // Text left without a final LF is reported, yet still added as a last line.
  if (!text.isEmpty()) {
    d.Errors << QString::fromUtf8("末行没有换行：") + Hex(text);
    endLine();
  }
  return d;
}

}  // namespace escpos
