/*
 * Computes pinyin initials in two passes: UTF-16 text becomes GBK bytes through the included
 * lookup tables, then a walk over those GBK bytes appends one code per character. MakeJianMa
 * chains both passes, and MakeJianMaGbk runs only the walk on bytes already in GBK. ToGbk and
 * GbkPinyin expose the first pass and the syllable look-up on their own. Both passes write into
 * stack-sized variable-length arrays.
 */
#include "jianma.h"

#include <QVarLengthArray>

namespace {

// kJmSyllables, kJmGbkPinyin, kJmRowA2, kJmGreek, kJmUniPage, kJmUniToGbk.
#include "jianma_table.inc"

using Bytes = QVarLengthArray<char, 256>;

bool IsDigitOrLatin(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c); }

void AppendUpper(Bytes& out, const char* s, int len) {
  for (int i = 0; i < len; ++i) out.append(Upper(static_cast<unsigned char>(s[i])));
}

void AppendUpper(Bytes& out, const char* s) {
  for (; *s; ++s) out.append(Upper(static_cast<unsigned char>(*s)));
}

unsigned short SyllableIndex(unsigned char lead, unsigned char trail) {
  // Rows of the syllable table are 191 entries wide, one per trail byte from 0x40 to 0xFE. Bytes
  // outside that grid give 0, the index meaning no syllable.
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
  return kJmGbkPinyin[(lead - 0x81) * 191 + (trail - 0x40)];
}

// Reads GBK bytes and appends the initials to `out`. Output only grows, so the
// walk stops as soon as the maximum length is reached.
void Initials(const unsigned char* p, qsizetype n, int flags, int maxLen, Bytes& out) {
  const bool whole = flags & jmWholeSyllable;
  const bool mark = flags & jmMarkUnknown;
  const bool keep = flags & jmKeepOthers;
  qsizetype i = 0;
  while (i < n && (maxLen <= 0 || out.size() < maxLen)) {
    const unsigned char lead = p[i];
    // Bytes below 0x81 are single-byte characters. A lead byte that is last, or is followed by a
    // byte below 0x40, is treated as one as well.
    if (lead < 0x81 || i + 1 >= n || p[i + 1] < 0x40) {
      // A single-byte character (or a lead byte without its trail byte).
      if (IsDigitOrLatin(lead))
        out.append(Upper(lead));
      else if (keep)
        out.append(char(lead));
      ++i;
      continue;
    }
    const unsigned char trail = p[i + 1];
    i += 2;
    switch (lead) {
      case 0xA2:  // numbered symbols: ①, ⒘, ⑴, ㈠, Ⅻ ...
        if (trail >= 0xA1) {
          // Trails below 0xA1 have no entry and are marked '?' only with jmMarkUnknown.
          if (trail <= 0xFE) AppendUpper(out, kJmRowA2[trail - 0xA1]);
        } else if (mark) {
          out.append('?');
        }
        break;
      case 0xA3:  // full-width forms of ASCII 0x21..0x7E
        if (trail >= 0xA1 && trail <= 0xFE) {
          // Subtracting 0x80 maps the full-width form to ASCII: trail 0xC1 gives 0x41, 'A'.
          const unsigned char half = trail - 0x80;
          if (IsDigitOrLatin(half))
            out.append(Upper(half));
          else if (keep)
            out.append(char(half));
        }
        break;
      case 0xA6:  // Greek
        // The two ranges index the same table, so an upper-case letter and its lower-case form
        // give the same transliteration.
        if (trail >= 0xA1 && trail <= 0xB8)
          AppendUpper(out, kJmGreek[trail - 0xA1]);
        else if (trail >= 0xC1 && trail <= 0xD8)
          AppendUpper(out, kJmGreek[trail - 0xC1]);
        break;
      default: {
        const unsigned short idx = SyllableIndex(lead, trail);
        if (idx != 0) {
          const JmSyllable& s = kJmSyllables[idx];
          if (whole)
            AppendUpper(out, s.text, s.len);
          else
            out.append(Upper(static_cast<unsigned char>(s.text[0])));
        } else if (mark) {
          out.append('?');
        }
        break;
      }
    }
  }
  if (maxLen > 0 && out.size() > maxLen) out.resize(maxLen);
}

template <typename Out>
void AppendGbk(QStringView text, Out& out) {
  const QChar* s = text.data();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i].unicode();
    if (u < 0x80) {
      out.append(static_cast<unsigned char>(u));
      continue;
    }
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
      // The pair is consumed together, so the character yields one '?', not two. A lone surrogate
      // falls through to the table look-up.
      ++i;  // one character outside the BMP, never in GBK
      out.append('?');
      continue;
    }
    // Two-level look-up: the high byte picks a page and the low byte an entry. 0 means no GBK
    // code; otherwise the high byte of g is the lead byte.
    const unsigned short g = kJmUniToGbk[kJmUniPage[u >> 8]][u & 0xFF];
    if (g != 0) {
      out.append(static_cast<unsigned char>(g >> 8));
      out.append(static_cast<unsigned char>(g & 0xFF));
    } else {
      out.append('?');
    }
  }
}

}  // namespace

QString MakeJianMa(const QString& text, int flags, int maxLen) {
  QVarLengthArray<unsigned char, 512> gbk;
  gbk.reserve(text.size() * 2);
  AppendGbk(text, gbk);
  Bytes out;
  Initials(gbk.constData(), gbk.size(), flags, maxLen, out);
  // Text converted from UTF-16 never holds a lone byte of 0x80 or above, so the
  // result is ASCII.
  return QString::fromLatin1(out.constData(), out.size());
}

QByteArray MakeJianMaGbk(QByteArrayView gbk, int flags, int maxLen) {
  Bytes out;
  Initials(reinterpret_cast<const unsigned char*>(gbk.data()), gbk.size(), flags, maxLen, out);
  return QByteArray(out.constData(), out.size());
}

QByteArray ToGbk(QStringView text) {
  QByteArray out;
  out.reserve(text.size() * 2);
  AppendGbk(text, out);
  return out;
}

QByteArray GbkPinyin(unsigned char lead, unsigned char trail) {
  const JmSyllable& s = kJmSyllables[SyllableIndex(lead, trail)];
  return QByteArray(s.text, s.len);
}
