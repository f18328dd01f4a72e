#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A Windows-style INI file ("[section]", "key=value" lines) read and written
// by hand: values are kept exactly as given (commas, slashes, backslashes,
// "=" and Chinese survive), and a save writes back every line it did not
// change byte for byte (comments, unknown sections and keys, lines it cannot
// read, byte-order marks, line ends); only the lines of changed values are
// rewritten, and new keys are added to their section. A save replaces the
// file atomically. Sections and keys ignore case.
class IniFile {
 public:
  // Files larger than this are not read (nor overwritten by a save).
  static constexpr qint64 kMaxSize = 1 << 20;

  explicit IniFile(QString path = QString());

  // Reads the file; a missing file gives an empty one. A file that exists but
  // cannot be read, or is larger than kMaxSize, gives an empty one and a
  // LoadError(); Save() then refuses, so that it is never overwritten unread.
  void Load();
  const QString& LoadError() const { return loadError_; }
  // Writes atomically (a crash while saving leaves the old file); false on
  // error. A new file is readable by its owner only.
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
  struct Line {
    QByteArray raw;    // the bytes as read, with the line end; rewritten only when dirty
    QByteArray eol;    // the line's end ("\r\n", "\n" or none at the end of the file)
    QString key;       // empty for a line that is no setting (comment, blank, "=x")
    QString keyText;   // the text before "=" as written (spaces kept)
    QString value;
    bool dirty = false;
  };
  struct Section {
    QString name;
    bool header = false;  // false only for the lines before the first section
    QVector<Line> lines;  // the header line first when there is one
  };
  const Line* Find(const QString& section, const QString& key) const;
  QByteArray Eol() const;

  QString path_;
  QString loadError_;
  QVector<Section> sections_;  // the first one, without header, holds lines before any section
};
