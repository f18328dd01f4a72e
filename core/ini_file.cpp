/*
 * Keeps an INI file as a list of sections, each a list of lines that remember their raw bytes and
 * line end. Save copies every untouched line verbatim and rebuilds only the dirty ones. Load
 * splits the bytes on LF, moves CR into the line end and strips leading byte-order marks. A
 * bracketed line starts a section, and key=value lines are parsed into key and value, while any
 * other line stays keyless. Reads go through Find. WriteString changes a line in place, inserts
 * one, or appends a section. The typed writers skip writing when the stored text already parses to
 * the value. A load error blocks Save.
 */
#include "ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

QString EncodeValue(QString v) {
  v.replace('\r', ' ').replace('\n', ' ');
  // Quotes keep leading and trailing spaces (and quotes) of a value.
  if (v != v.trimmed() || v.startsWith('"')) v = '"' + v + '"';
  return v;
}

}  // namespace

// sections_ always starts with the headerless section, which sections_.last() in Load and
// WriteString rely on.
IniFile::IniFile(QString path) : path_(std::move(path)) { sections_.append(Section{}); }

void IniFile::Load() {
  // Load resets everything, so reloading discards unsaved changes.
  sections_.clear();
  sections_.append(Section{});
  loadError_.clear();
  const QFileInfo fi(path_);
  if (!fi.exists()) return;
  if (fi.size() > kMaxSize) {
    loadError_ = QString::fromUtf8("设置文件过大（%1 字节，最多 %2 字节），没有读取，也不会改写：%3")
                     .arg(fi.size())
                     .arg(kMaxSize)
                     .arg(QDir::toNativeSeparators(fi.absoluteFilePath()));
    return;
  }
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) {
    loadError_ = QString::fromUtf8("无法读取设置文件：%1（%2）").arg(QDir::toNativeSeparators(path_), f.errorString());
    return;
  }
  // Reading one byte past the limit still catches a file that grew after its size was checked.
  const QByteArray bytes = f.read(kMaxSize + 1);
  if (bytes.size() > kMaxSize) {
    loadError_ = QString::fromUtf8("设置文件过大，没有读取，也不会改写：%1").arg(QDir::toNativeSeparators(path_));
    return;
  }
  qsizetype pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    qsizetype nl = bytes.indexOf('\n', pos);
    Line line;
    QByteArray body;
    if (nl < 0) {
      line.raw = bytes.mid(pos);
      body = line.raw;
      pos = bytes.size();
    } else {
      line.raw = bytes.mid(pos, nl + 1 - pos);
      body = bytes.mid(pos, nl - pos);
      line.eol = "\n";
      pos = nl + 1;
    }
    // The CR of a CR LF goes to eol, while raw keeps both bytes for a verbatim save.
    if (body.endsWith('\r')) {
      body.chop(1);
      line.eol.prepend('\r');
    }
    // Byte-order marks at the start of the file are no part of the first line.
    if (first)
      while (body.startsWith(kBom)) body.remove(0, kBom.size());
    first = false;
    const QString text = QString::fromUtf8(body);
    const QString t = text.trimmed();
    if (t.startsWith('[') && t.endsWith(']')) {
      // The name is trimmed inside the brackets ("[ Shop ]" is "Shop"). The header line is stored
      // as the section's first line.
      Section s{t.mid(1, t.size() - 2).trimmed(), true, {}};
      s.lines.append(line);
      sections_.append(s);
      continue;
    }
    const int eq = text.indexOf('=');
    // A setting needs a non-blank key before the first '='. Comments starting with ';' or '#' and
    // lines such as "=x" remain keyless lines.
    if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#') && eq > 0 && !text.left(eq).trimmed().isEmpty()) {
      line.keyText = text.left(eq);
      line.key = line.keyText.trimmed();
      QString value = text.mid(eq + 1).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      line.value = value;
    }
    sections_.last().lines.append(line);
  }
}

// The first line end found in the file, or CR LF when none exists, so added lines match the file's
// style.
QByteArray IniFile::Eol() const {
  for (const Section& s : sections_)
    for (const Line& l : s.lines)
      if (!l.eol.isEmpty()) return l.eol;
  return "\r\n";
}

bool IniFile::Save() const {
  if (!loadError_.isEmpty()) return false;
  QByteArray out;
  for (const Section& s : sections_) {
    for (const Line& l : s.lines) {
      if (!l.dirty) {
        out += l.raw;
        continue;
      }
      // A dirty line is rebuilt from keyText, which keeps the spacing around the key as written,
      // plus the encoded value; raw is not used.
      out += (l.keyText + '=' + EncodeValue(l.value)).toUtf8() + l.eol;
    }
  }
  const bool existed = QFileInfo::exists(path_);
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(out);
  if (!f.commit()) return false;
  // Permissions are set only when the file is created.
  if (!existed) QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

// Searches every section of that name, case-insensitively, and returns the first matching key in
// file order.
const IniFile::Line* IniFile::Find(const QString& section, const QString& key) const {
  for (const Section& s : sections_) {
    if (!s.header || s.name.compare(section, Qt::CaseInsensitive) != 0) continue;
    for (const Line& l : s.lines)
      if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) return &l;
  }
  return nullptr;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const Line* l = Find(section, key);
  return l ? l->value : def;
}

bool IniFile::HasKey(const QString& section, const QString& key) const { return Find(section, key) != nullptr; }

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  QString v = value;
  // Line breaks are flattened before comparing, so writing an unchanged value leaves the line
  // clean and its raw bytes kept.
  v.replace('\r', ' ').replace('\n', ' ');
  for (Section& s : sections_) {
    if (!s.header || s.name.compare(section, Qt::CaseInsensitive) != 0) continue;
    // The key is sought in every section of the name, so a key in a later duplicate section is
    // updated rather than added again.
    for (Section& t : sections_) {
      if (!t.header || t.name.compare(section, Qt::CaseInsensitive) != 0) continue;
      for (Line& l : t.lines)
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
          if (l.value != v) {
            l.value = v;
            l.dirty = true;
          }
          return;
        }
    }
    // A new key goes after the section's last setting (before its trailing blank lines).
    qsizetype at = s.lines.size();
    while (at > 1 && s.lines[at - 1].key.isEmpty() && s.lines[at - 1].raw.trimmed().isEmpty()) --at;
    Line line;
    line.key = key;
    line.keyText = key;
    line.value = v;
    line.dirty = true;
    line.eol = Eol();
    Line& before = s.lines[at - 1];
    // The line before had no line end because it ended the file. It gets one, added to raw only
    // when clean, because dirty lines take eol when rebuilt.
    if (before.eol.isEmpty()) {
      // The line ended the file: it gets the file's line end now.
      before.eol = Eol();
      if (!before.dirty) before.raw += before.eol;
    }
    s.lines.insert(at, line);
    return;
  }
  // A new section at the end of the file.
  Section& last = sections_.last();
  if (!last.lines.isEmpty() && last.lines.last().eol.isEmpty()) {
    Line& l = last.lines.last();
    l.eol = Eol();
    if (!l.dirty) l.raw += l.eol;
  }
  // A blank line separates the new section, except in an empty file, where the headerless section
  // holds no lines.
  if (last.header || !last.lines.isEmpty()) {
    Line blank;
    blank.eol = Eol();
    blank.raw = blank.eol;
    last.lines.append(blank);
  }
  Section s{section, true, {}};
  Line header;
  header.eol = Eol();
  header.raw = ('[' + section + ']').toUtf8() + header.eol;
  s.lines.append(header);
  Line line;
  line.key = key;
  line.keyText = key;
  line.value = v;
  line.dirty = true;
  line.eol = Eol();
  s.lines.append(line);
  sections_.append(s);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  bool ok = false;
  // A missing key reads as empty text, which fails toInt and gives the default, as does any
  // non-integer.
  const int v = ReadString(section, key, QString()).trimmed().toInt(&ok);
  return ok ? v : def;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const {
  bool ok = false;
  const double v = ReadString(section, key, QString()).trimmed().toDouble(&ok);
  // NaN and infinities also give the default.
  return ok && std::isfinite(v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  bool ok = false;
  // Any non-zero integer is true; words such as "true" are not numbers and give the default.
  const long long v = ReadString(section, key, QString()).trimmed().toLongLong(&ok);
  return ok ? v != 0 : def;
}

// A number or switch that reads as the value already keeps its line as written ("01", "1.0").
void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  bool ok = false;
  const Line* l = Find(section, key);
  if (l && l->value.trimmed().toInt(&ok) == value && ok) return;
  WriteString(section, key, QString::number(value));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value) {
  bool ok = false;
  const Line* l = Find(section, key);
  // Equality is exact on the parsed double; a new value is written with 15 significant digits.
  if (l && l->value.trimmed().toDouble(&ok) == value && ok) return;
  WriteString(section, key, QString::number(value, 'g', 15));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  bool ok = false;
  const Line* l = Find(section, key);
  if (l && (l->value.trimmed().toLongLong(&ok) != 0) == value && ok) return;
  WriteString(section, key, value ? "1" : "0");
}
