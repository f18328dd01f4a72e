/*
 * Picks the installed font families for printed output once per process and hands them out as a
 * QFont or as a CSS font-family list.
 */
#include "print_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace printfont {

QStringList Families() {
  static const QStringList wanted = {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                                     "Noto Sans SC", "Source Han Sans SC", "AR PL UMing CN", "SimSun"};
  static QStringList found;
  // Filled on the first call and kept; "sans-serif" is always appended, so the list is never empty
  // afterwards and later calls reuse it.
  if (found.isEmpty()) {
    const QStringList have = QFontDatabase::families();
    for (const QString& w : wanted)
      if (have.contains(w, Qt::CaseInsensitive)) found << w;
    // Whatever face covers simplified Chinese.
    if (found.isEmpty()) {
      const QStringList sc = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
      if (!sc.isEmpty()) found << sc.first();
    }
    found << "sans-serif";
  }
  return found;
}

QFont Cjk(double pointSize) {
  QFont f;
  f.setFamilies(Families());
  f.setPointSizeF(pointSize);
  f.setStyleStrategy(QFont::PreferOutline);
  return f;
}

QString CssFamilies() {
  QStringList q;
  // Real family names are quoted for CSS; the generic sans-serif keyword stays bare.
  for (const QString& f : Families()) q << (f == "sans-serif" ? f : "'" + f + "'");
  return q.join(", ");
}

}  // namespace printfont
