#include "ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <cmath>

IniFile::IniFile(QString path) : path_(std::move(path)) { sections_.append(Section{}); }

void IniFile::Load() {
  sections_.clear();
  sections_.append(Section{});
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = f.readAll();
  QString text = QString::fromUtf8(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  const QStringList lines = text.split('\n');
  for (QString line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    const QString t = line.trimmed();
    if (t.startsWith('[') && t.endsWith(']')) {
      sections_.append(Section{t.mid(1, t.size() - 2).trimmed(), {}});
      continue;
    }
    const int eq = line.indexOf('=');
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || eq < 0) {
      if (!t.isEmpty()) sections_.last().entries.append(Entry{QString(), line});
      continue;
    }
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    sections_.last().entries.append(Entry{line.left(eq).trimmed(), value});
  }
}

bool IniFile::Save() const {
  QString out;
  for (const Section& s : sections_) {
    if (s.name.isEmpty() && s.entries.isEmpty()) continue;
    if (!s.name.isEmpty()) out += '[' + s.name + "]\r\n";
    for (const Entry& e : s.entries) {
      if (e.key.isEmpty()) {
        out += e.value + "\r\n";
        continue;
      }
      QString v = e.value;
      v.replace('\r', ' ').replace('\n', ' ');
      // Quotes keep leading and trailing spaces (and quotes) of a value.
      if (v != v.trimmed() || v.startsWith('"')) v = '"' + v + '"';
      out += e.key + '=' + v + "\r\n";
    }
    out += "\r\n";
  }
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(out.toUtf8());
  return f.commit();
}

const IniFile::Entry* IniFile::Find(const QString& section, const QString& key) const {
  for (const Section& s : sections_) {
    if (s.name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const Entry& e : s.entries)
      if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) return &e;
  }
  return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const Entry* e = Find(section, key);
  return e ? e->value : def;
}

bool IniFile::HasKey(const QString& section, const QString& key) const { return Find(section, key) != nullptr; }

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  for (Section& s : sections_) {
    if (s.name.isEmpty() || s.name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (Entry& e : s.entries)
      if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) {
        e.value = value;
        return;
      }
    s.entries.append(Entry{key, value});
    return;
  }
  sections_.append(Section{section, {Entry{key, value}}});
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  bool ok = false;
  const int v = ReadString(section, key, QString()).trimmed().toInt(&ok);
  return ok ? v : def;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
  bool ok = false;
  const double v = ReadString(section, key, QString()).trimmed().toDouble(&ok);
  return ok && std::isfinite(v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  bool ok = false;
  const long long v = ReadString(section, key, QString()).trimmed().toLongLong(&ok);
  return ok ? v != 0 : def;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value) {
  WriteString(section, key, QString::number(value, 'g', 15));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
