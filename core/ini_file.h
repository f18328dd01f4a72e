#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

// A Windows-style INI file ("[section]", "key=value" lines) read and written
// by hand: values are kept exactly as given (commas, slashes, backslashes,
// "=" and Chinese survive), unknown sections and keys are kept on saving, and
// a save replaces the file atomically. Sections and keys ignore case.
class IniFile {
 public:
  explicit IniFile(QString path = QString());

  // Reads the file; a missing or unreadable file gives an empty one.
  void Load();
  // Writes atomically (a crash while saving leaves the old file); false on error.
  bool Save() const;

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  bool HasKey(const QString& section, const QString& key) const;
  void WriteString(const QString& section, const QString& key, const QString& value);

  // Numbers and switches; garbage gives the default.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  double ReadFloat(const QString& section, const QString& key, double def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteFloat(const QString& section, const QString& key, double value);
  void WriteBool(const QString& section, const QString& key, bool value);

  const QString& Path() const { return path_; }

 private:
  struct Entry {
    QString key;  // empty for a line kept as it is (comment, blank)
    QString value;
  };
  struct Section {
    QString name;
    QVector<Entry> entries;
  };
  const Entry* Find(const QString& section, const QString& key) const;

  QString path_;
  QVector<Section> sections_;  // the first one, unnamed, holds lines before any section
};
