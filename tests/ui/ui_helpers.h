#pragma once
// Small helpers of the window kit's tests: running the real readers of the
// files we write (pdftotext, a spreadsheet reader) and the shipped templates.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace uitest {

// Runs a program; its standard output (UTF-8), or a null string when it
// could not run or failed.
inline QString Run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return QString();
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Text of a PDF file as pdftotext (poppler-utils) reads it.
inline QString PdfText(const QString& path, bool layout = false) {
  QStringList a;
  if (layout) a << "-layout";
  a << path << "-";
  return Run("pdftotext", a);
}

// "Page size: 164.41 x 500 pts" etc. from pdfinfo.
inline QString PdfInfo(const QString& path) { return Run("pdfinfo", {path}); }

// A Python that can import openpyxl (the system one carries python3-openpyxl).
inline QString PythonWithOpenpyxl() {
  for (const QString& py : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
    if (Run(py, {"-c", "import openpyxl; print('ok')"}).trimmed() == "ok") return py;
  return QString();
}

// Copies the shipped templates into the test's program directory.
inline void CopyTemplates(const QString& home) {
  const QString from = QStringLiteral(TAVI_BIN_DIR) + "/report/";
  QDir().mkpath(home + "report");
  for (const QString& f : QDir(from).entryList(QDir::Files)) QFile::copy(from + f, home + "report/" + f);
}

}  // namespace uitest
