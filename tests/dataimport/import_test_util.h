#pragma once
// Files for the import tests, made by writers other than ours: workbooks by
// python3-openpyxl, GB18030 text by iconv.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <ostream>

namespace importtest {

inline QString U(const char* s) { return QString::fromUtf8(s); }

// A Python that can import openpyxl (the system one carries python3-openpyxl).
inline QString Python() {
  static const QString found = [] {
    for (const QString& py : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
      QProcess p;
      p.start(py, {"-c", "import openpyxl"});
      if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return py;
    }
    return QStringLiteral("python3");
  }();
  return found;
}

// Writes a workbook with openpyxl: `rows` (a JSON array of rows; strings
// become text cells, numbers number cells, null an empty cell) appended to
// the active sheet `ws` of `wb`, then the Python statements of `extra`
// (merges, formulas, more sheets). False with the output when it failed.
inline bool MakeXlsx(const QString& path, const QJsonArray& rows, const QString& extra = QString(),
                     QString* output = nullptr) {
  const QString script = QString(
                             "import json, sys, openpyxl\n"
                             "wb = openpyxl.Workbook()\n"
                             "ws = wb.active\n"
                             "for row in json.load(sys.stdin):\n"
                             "    ws.append(row)\n") +
                         extra + "\nwb.save(sys.argv[1])\n";
  QProcess p;
  p.start(Python(), {"-c", script, path});
  if (!p.waitForStarted()) return false;
  p.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
  p.closeWriteChannel();
  const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output) *output = QString::fromUtf8(p.readAllStandardError());
  return ok;
}

// A row of texts (all cells text, as typed into cells formatted as text).
inline QJsonArray Texts(std::initializer_list<const char*> cells) {
  QJsonArray a;
  for (const char* c : cells) a.append(c ? QJsonValue(U(c)) : QJsonValue());
  return a;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// UTF-8 text written as GB18030 by iconv.
inline bool WriteGb18030(const QString& path, const QString& text) {
  QProcess p;
  p.setStandardOutputFile(path);
  p.start("iconv", {"-f", "UTF-8", "-t", "GB18030"});
  if (!p.waitForStarted()) return false;
  p.write(text.toUtf8());
  p.closeWriteChannel();
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

}  // namespace importtest

using importtest::U;

// gtest shows QStrings as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
