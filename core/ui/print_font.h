#pragma once
#include <QFont>
#include <QString>

// The fonts of printouts: a CJK face first, so Chinese text prints (and goes
// into PDF files) with real glyphs on any machine that has one installed.
namespace printfont {

// The family list for printouts and report templates.
QStringList Families();
// A font of the families at a point size.
QFont Cjk(double pointSize);
// CSS font-family value for HTML templates.
QString CssFamilies();

}  // namespace printfont
