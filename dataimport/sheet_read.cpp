/*
 * Reads a spreadsheet file into a TSheet of non-empty cells, row by row, from either an .xlsx
 * workbook or CSV text. ReadSheet sniffs the first bytes and sends a zip to ReadXlsx. ReadXlsx
 * opens the archive with TZip, follows the relationship parts through ReadBook to the chosen
 * worksheet and the shared strings, then streams both through TStreamPart subclasses as they
 * unpack, under byte and cell limits. The shared strings are read first because TSheetParser holds
 * a reference to that list to resolve string cells; merged ranges are filled once the whole sheet
 * is in. Other files are decoded by their BOM, or by trying UTF-8 and GB18030 with a header test
 * deciding when both fit, and are then split by ParseCsv.
 */
#include "sheet_read.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace dataimport {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Converts bytes to whole MiB, rounded down: 100 MiB plus 5 bytes shows as "100".
QString Mb(qint64 bytes) { return QString::number(bytes >> 20); }

// Shared by the shared-string, worksheet and CSV counters, which all stop at the same maxCells.
QString TooManyCells(qint64 max) {
  return U("表格中的内容太多（超过 %1 个非空单元格），请分成几个文件导入").arg(max);
}
}  // namespace

const TSheetCell* TRow::At(int col) const {
  // Cells are few per row and in column order.
  for (const TSheetCell& c : cells) {
    if (c.col == col) return &c;
    // Passing the wanted column means the cell is absent; this early stop needs every row's cells
    // sorted by column, which EndCell, FillMerges and ParseCsv keep.
    if (c.col > col) break;
  }
  return nullptr;
}

// Reads the letters as a bijective base-26 number, minus one: "A" gives 0, "Z" gives 25, "AA"
// gives 1*26+1-1 = 26, and "XFD" gives 24*676+6*26+4-1 = 16383. Lower case counts as upper case;
// an empty string, more than three letters or any other character gives -1.
int ColumnIndex(QStringView letters) {
  if (letters.isEmpty() || letters.size() > 3) return -1;
  int n = 0;
  for (const QChar ch : letters) {
    const char16_t c = ch.unicode();
    int v = 0;
    if (c >= 'A' && c <= 'Z') v = c - 'A' + 1;
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 1;
    else return -1;
    n = n * 26 + v;
  }
  return n - 1;
}

// The inverse of ColumnIndex: col 26 makes n 27, which gives 'A' for (27-1)%26 = 0; then n = 1
// gives another 'A', so the result is "AA". A negative col gives an empty string.
QString ColumnName(int col) {
  QString s;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) s.prepend(QChar('A' + (n - 1) % 26));
  return s;
}

// ================================================================ zip

namespace {

// The workbook as a zip archive: its parts found by name and read in pieces,
// each up to a size.
class TZip {
 public:
  ~TZip() {
    // zip_discard closes the archive without writing anything back; the archive is only ever read.
    if (z_) zip_discard(z_);
  }

  bool Open(const QString& path, QString* error) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged or cut-off
    // file fails here with one of the codes below.
    z_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (z_) {
      const zip_int64_t n = zip_get_num_entries(z_, 0);
      for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z_, static_cast<zip_uint64_t>(i), 0);
        // Names are stored lower-cased so Find ignores case; when two names differ only in case,
        // the later entry is kept.
        if (name) names_.insert(QString::fromUtf8(name).toLower(), i);
      }
      return true;
    }
    switch (code) {
      // The file begins as a zip (checked before): an archive without its
      // directory at the end is one cut off.
      case ZIP_ER_NOZIP:
      case ZIP_ER_INCONS:
      case ZIP_ER_EOF:
      case ZIP_ER_CRC:
        *error = U("Excel 工作簿已损坏或不完整（可能没有下载或复制完），请重新保存后再导入");
        break;
      case ZIP_ER_OPEN:
      case ZIP_ER_READ:
        *error = U("无法读取文件：") + path;
        break;
      case ZIP_ER_MULTIDISK:
        *error = U("不支持分卷的压缩文件");
        break;
      // Any other code gets libzip's own message.
      default: {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = U("无法打开 Excel 工作簿：") + QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
      }
    }
    return false;
  }

  // Index of a part by its name (without a leading "/", regardless of case);
  // -1 when the archive has none.
  qint64 Find(QString name) const {
    while (name.startsWith('/')) name.remove(0, 1);
    // A name not in the archive gives -1, which callers test before reading.
    return names_.value(name.toLower(), -1);
  }

  // Declared unpacked size of a part (what the archive says; the reading
  // itself counts what really comes out).
  qint64 Size(qint64 index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // Returns -1 when libzip can't stat the entry or doesn't know its size; Read then skips its
    // early check and relies on counting.
    if (zip_stat_index(z_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return -1;
    return static_cast<qint64>(st.size);
  }

  // Unpacks a part piece by piece into `sink` (which returns false to stop:
  // its own error); refused once more than `limit` bytes come out.
  bool Read(qint64 index, qint64 limit, const std::function<bool(const char*, qint64)>& sink, QString* error) {
    const QString big = U("Excel 工作簿解压后超过 %1 MB，不是正常的工作簿（可能是损坏或恶意制作的文件），没有读取").arg(Mb(limit));
    // A declared size over the limit is refused without unpacking; an understated one is caught by
    // the running total below.
    if (Size(index) > limit) {
      *error = big;
      return false;
    }
    zip_file_t* f = zip_fopen_index(z_, static_cast<zip_uint64_t>(index), 0);
    if (!f) {
      // Encrypted entries are told apart from other open failures so that the message can tell the
      // user to remove the password.
      const int code = zip_error_code_zip(zip_get_error(z_));
      *error = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP
                   ? U("Excel 工作簿设有密码，请在电子表格程序中取消密码后再导入")
                   : U("Excel 工作簿已损坏，无法读取其中的内容");
      return false;
    }
    // Closes the entry on every return path below.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> hold(f, zip_fclose);
    // Pieces of 64 KiB: a sink sees at most this much at once.
    std::vector<char> buf(1 << 16);
    qint64 total = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) {
        *error = U("Excel 工作簿已损坏或不完整（可能没有下载或复制完），请重新保存后再导入");
        return false;
      }
      if (n == 0) break;
      total += n;
      // Counts what actually comes out, so a part whose declared size is wrong still stops at
      // limit.
      if (total > limit) {
        *error = big;
        return false;
      }
      // A false from the sink stops reading; the sink has already set its own error.
      if (!sink(buf.data(), n)) return false;
    }
    return true;
  }

  // A small part whole (relationships, the workbook's list of sheets).
  bool ReadAll(qint64 index, qint64 limit, QByteArray* out, QString* error) {
    out->clear();
    // Gathers every piece, so the whole part must fit within limit.
    return Read(index, limit, [&](const char* p, qint64 n) {
      out->append(p, n);
      return true;
    }, error);
  }

 private:
  zip_t* z_ = nullptr;
  QHash<QString, qint64> names_;
};

QString Damaged(const QString& part, const QXmlStreamReader& r) {
  // Names the part along with the XML reader's line and message, so a broken part can be located.
  return U("Excel 工作簿已损坏（%1 第 %2 行：%3），请在电子表格程序中重新保存后再导入")
      .arg(part)
      .arg(r.lineNumber())
      .arg(r.errorString());
}

// An attribute by its local name, whatever its prefix ("r:id").
QStringView Attr(const QXmlStreamAttributes& a, QStringView local) {
  // Matches the local name only, so "r:id" is found as "id" whatever prefix the file uses; the
  // first match wins, and no match gives an empty view.
  for (const QXmlStreamAttribute& x : a)
    if (x.name() == local) return x.value();
  return {};
}

// The relationships of a part: Id -> (Type, Target resolved against the part's folder).
struct TRel {
  QString type, target;
};

QString Folder(const QString& part) {
  const int slash = part.lastIndexOf('/');
  // Keeps the trailing slash: "xl/workbook.xml" gives "xl/"; a part at the root gives an empty
  // folder.
  return slash < 0 ? QString() : part.left(slash + 1);
}

// "a/b/../c.xml" -> "a/c.xml"; an absolute target counts from the root.
QString Resolve(const QString& folder, const QString& target) {
  // Example: folder "xl/worksheets/" with target "../sharedStrings.xml" gives
  // "xl/sharedStrings.xml", and "/xl/workbook.xml" gives "xl/workbook.xml". A ".." at the root is
  // dropped, so a target never climbs above the package root.
  QString path = target.startsWith('/') ? target.mid(1) : folder + target;
  QStringList out;
  for (const QString& seg : path.split('/', Qt::SkipEmptyParts)) {
    if (seg == ".") continue;
    if (seg == "..") {
      if (!out.isEmpty()) out.removeLast();
      continue;
    }
    out << seg;
  }
  return out.join('/');
}

bool ReadRels(TZip& zip, const QString& part, QHash<QString, TRel>* rels, QString* error, qint64 limit) {
  // The relationships of "xl/workbook.xml" live in "xl/_rels/workbook.xml.rels"; the empty part
  // gives "_rels/.rels", the package's own.
  const QString relPart = Folder(part) + "_rels/" + part.mid(Folder(part).size()) + ".rels";
  const qint64 idx = zip.Find(relPart);
  if (idx < 0) return true;  // a part without relationships
  QByteArray xml;
  if (!zip.ReadAll(idx, limit, &xml, error)) return false;
  QXmlStreamReader r(xml);
  while (!r.atEnd()) {
    if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"Relationship") {
      const QXmlStreamAttributes a = r.attributes();
      const QString mode = a.value("TargetMode").toString();
      // Targets outside the package (TargetMode External) are not parts and are skipped.
      if (mode.compare("External", Qt::CaseInsensitive) == 0) continue;
      // When an Id is repeated, the last one read is kept.
      rels->insert(a.value("Id").toString(), {a.value("Type").toString(), Resolve(Folder(part), a.value("Target").toString())});
    }
  }
  if (r.hasError()) {
    *error = Damaged(relPart, r);
    return false;
  }
  return true;
}

// The workbook: where its sheets and shared strings are.
struct TBook {
  QString workbook;
  QStringList names;   // sheet names in order
  QStringList parts;   // their parts
  QString sharedStrings;
  bool date1904 = false;
};

// 16 MiB cap for the relationship parts and the workbook part, which are read whole.
const qint64 kSmallPart = 16 << 20;

bool ReadBook(TZip& zip, TBook* book, QString* error) {
  const QString notBook = U("文件不是 Excel 工作簿（.xlsx）：压缩包中没有工作簿内容");
  QHash<QString, TRel> root;
  if (!ReadRels(zip, QString(), &root, error, kSmallPart)) return false;
  for (const TRel& rel : root)
    if (rel.type.endsWith("/officeDocument")) book->workbook = rel.target;
  // Without such a relationship, the usual path is tried; Find below then decides whether this is
  // a workbook at all.
  if (book->workbook.isEmpty()) book->workbook = "xl/workbook.xml";
  const qint64 idx = zip.Find(book->workbook);
  if (idx < 0) {
    *error = notBook;
    return false;
  }
  QHash<QString, TRel> rels;
  if (!ReadRels(zip, book->workbook, &rels, error, kSmallPart)) return false;
  for (const TRel& rel : rels)
    if (rel.type.endsWith("/sharedStrings")) book->sharedStrings = rel.target;
  // Shared strings may also be found without a relationship, by the usual name next to the
  // workbook part; a book with no shared strings is allowed.
  if (book->sharedStrings.isEmpty() && zip.Find(Folder(book->workbook) + "sharedStrings.xml") >= 0)
    book->sharedStrings = Folder(book->workbook) + "sharedStrings.xml";
  QByteArray xml;
  if (!zip.ReadAll(idx, kSmallPart, &xml, error)) return false;
  QXmlStreamReader r(xml);
  while (!r.atEnd()) {
    if (r.readNext() != QXmlStreamReader::StartElement) continue;
    if (r.name() == u"workbookPr") {
      const QStringView d = r.attributes().value("date1904");
      // date1904 is on when the attribute is "1" or "true" in any case; an absent attribute means
      // the 1900 system.
      book->date1904 = d == u"1" || d.compare(u"true", Qt::CaseInsensitive) == 0;
    } else if (r.name() == u"sheet") {
      const QXmlStreamAttributes a = r.attributes();
      // The sheet's r:id is looked up in the workbook's relationships; an unknown id gives an
      // empty TRel whose type fails the worksheet test.
      const TRel rel = rels.value(Attr(a, u"id").toString());
      // Chart sheets and macro sheets hold no table.
      if (!rel.type.endsWith("/worksheet")) continue;
      // names and parts grow together, so the same index refers to the same sheet in both.
      book->names << a.value("name").toString();
      book->parts << rel.target;
    }
  }
  if (r.hasError()) {
    *error = Damaged(book->workbook, r);
    return false;
  }
  if (book->names.isEmpty()) {
    *error = U("Excel 工作簿中没有工作表");
    return false;
  }
  return true;
}

// Texts of <t> below the current element up to its end, leaving out the
// phonetic guides (<rPh>) of East Asian text.
struct TTextCollector {
  // Counts nesting depth, so a <t> met while phonetic > 0 is never collected.
  int phonetic = 0;  // depth inside rPh
  bool inT = false;
  QString text;
  void Start(QStringView name) {
    if (name == u"rPh") ++phonetic;
    else if (name == u"t" && phonetic == 0) inT = true;
  }
  void End(QStringView name) {
    if (name == u"rPh") --phonetic;
    else if (name == u"t") inT = false;
  }
  // Rich text is several runs, each with its own <t>: runs "ab" and "c" collect as "abc".
  void Chars(QStringView s) {
    if (inT) text += s;
  }
  // Called at each <si> or <is> so that texts don't run into each other.
  void Reset() {
    phonetic = 0;
    inT = false;
    text.clear();
  }
};

// A part read as it unpacks: the reader's events handed to the part's
// handlers, piece by piece.
class TStreamPart {
 public:
  explicit TStreamPart(QString name) : name_(std::move(name)) {}
  virtual ~TStreamPart() = default;

  bool Feed(const char* p, qint64 n, QString* error) {
    // Each piece is appended to the reader, which continues where the previous piece stopped.
    r_.addData(QByteArray(p, static_cast<qsizetype>(n)));
    while (!r_.atEnd()) {
      const QXmlStreamReader::TokenType t = r_.readNext();
      // The token at which an error was raised is not dispatched.
      if (r_.hasError()) break;
      bool ok = true;
      switch (t) {
        case QXmlStreamReader::StartElement: ok = Start(r_.name(), error); break;
        case QXmlStreamReader::EndElement: ok = End(r_.name(), error); break;
        case QXmlStreamReader::Characters: Chars(r_.text()); break;
        // Only this event marks the part as whole; Finish checks it.
        case QXmlStreamReader::EndDocument: complete_ = true; break;
        default: break;
      }
      // A handler's refusal stops reading at once, with the handler's own error.
      if (!ok) return false;
    }
    // Running out of bytes only means the next piece is to come.
    if (r_.hasError() && r_.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
      *error = Damaged(name_, r_);
      return false;
    }
    return true;
  }
  // After the last piece: whether the part was whole.
  bool Finish(QString* error) const {
    if (!complete_)
      *error = U("Excel 工作簿已损坏（%1不完整），请在电子表格程序中重新保存后再导入").arg(name_);
    return complete_;
  }

 protected:
  virtual bool Start(QStringView name, QString* error) = 0;
  virtual bool End(QStringView name, QString* error) = 0;
  virtual void Chars(QStringView text) = 0;
  // Protected so that a subclass can read the current element's attributes in Start.
  QXmlStreamReader r_;

 private:
  QString name_;
  bool complete_ = false;
};

// The shared strings, read as they unpack.
class TSharedStrings : public TStreamPart {
 public:
  // maxCount bounds the number of strings as well as the number of cells.
  explicit TSharedStrings(qint64 maxCount) : TStreamPart(U("共享字符串")), max_(maxCount) {}
  QStringList strings;

 private:
  bool Start(QStringView name, QString*) override {
    if (name == u"si") {
      inSi_ = true;
      text_.Reset();
    } else if (inSi_) {
      text_.Start(name);
    }
    return true;
  }
  bool End(QStringView name, QString* error) override {
    if (name == u"si") {
      inSi_ = false;
      // Every <si> adds one entry, empty ones too, so positions stay equal to the indexes that
      // cells use.
      if (strings.size() >= max_) {
        *error = TooManyCells(max_);
        return false;
      }
      strings << text_.text;
    } else if (inSi_) {
      text_.End(name);
    }
    return true;
  }
  void Chars(QStringView text) override {
    if (inSi_) text_.Chars(text);
  }

  qint64 max_;
  bool inSi_ = false;
  TTextCollector text_;
};

// A worksheet, read as it unpacks: its non-empty cells row by row and the
// merged ranges.
class TSheetParser : public TStreamPart {
 public:
  // shared is held by reference: the list must stay alive and unchanged while the parser runs,
  // which ReadXlsx ensures by reading the shared strings first.
  TSheetParser(const QStringList& shared, TSheet* out, qint64 maxCells)
      : TStreamPart(U("工作表")), shared_(shared), out_(out), max_(maxCells) {}

  struct TMerge {
    // Rows are 1-based as in the sheet; columns are 0-based as ColumnIndex gives them.
    int r1, c1, r2, c2;
  };
  QVector<TMerge> merges;

 private:
  // Tracks which element's text is being gathered; only V text is kept, and formula text is
  // skipped.
  enum Capture { None, V, F, Inline };

  // Letters then digits: "B12" gives col 1, row 12; "$B$12", "12" and "B0" fail.
  static bool ParseRef(QStringView ref, int* row, int* col) {
    int i = 0;
    while (i < ref.size() && ref[i].isLetter()) ++i;
    *col = ColumnIndex(ref.left(i));
    bool ok = false;
    *row = ref.mid(i).toInt(&ok);
    return *col >= 0 && ok && *row > 0;
  }

  bool Start(QStringView name, QString* error) override {
    // Inside a cell, <v> is the value (the cached result for a formula), <f> only marks a formula,
    // and <is> opens an inline string.
    if (inCell_) {
      if (name == u"v") capture_ = V;
      else if (name == u"f") {
        capture_ = F;
        formula_ = true;
      } else if (name == u"is") {
        inIs_ = true;
        inline_.Reset();
      } else if (inIs_) {
        inline_.Start(name);
      }
      return true;
    }
    if (name == u"row") {
      bool ok = false;
      const int n = r_.attributes().value("r").toInt(&ok);
      // A missing or bad r counts on from the previous row: rows marked 3, (none), 7 read as 3, 4,
      // 7.
      rowNo_ = ok && n > 0 ? n : rowNo_ + 1;
      // 1048576 is the largest row number accepted; anything larger is refused rather than stored.
      if (rowNo_ > 1048576) {
        *error = U("工作表超过 1048576 行，不是正常的工作表");
        return false;
      }
      row_ = TRow();
      row_.line = rowNo_;
      // Cells without a reference count from column A again in each row.
      nextCol_ = 0;
      return true;
    }
    if (name == u"c") {
      const QXmlStreamAttributes a = r_.attributes();
      int rr = 0, cc = 0;
      const QStringView ref = a.value("r");
      // A cell with no usable reference goes just right of the previous one. Only the column is
      // taken from the reference; the row is that of the enclosing <row>.
      col_ = !ref.isEmpty() && ParseRef(ref, &rr, &cc) ? cc : nextCol_;
      // Column 16383 ("XFD") is the last one accepted.
      if (col_ > 16383) {
        *error = U("工作表超过 16384 列，不是正常的工作表");
        return false;
      }
      nextCol_ = col_ + 1;
      // Per-cell state is reset here because each <c> is read on its own.
      type_ = a.value("t").toString();
      value_.clear();
      formula_ = false;
      inIs_ = false;
      inline_.Reset();
      inCell_ = true;
      return true;
    }
    if (name == u"mergeCell") {
      const QStringList parts = r_.attributes().value("ref").toString().split(':');
      // Example: "A2:B4" gives r1 2, c1 0, r2 4, c2 1. A single-cell ref, a reversed range, or any
      // range beyond the first 100000 is dropped.
      TMerge m{};
      if (parts.size() == 2 && ParseRef(parts[0], &m.r1, &m.c1) && ParseRef(parts[1], &m.r2, &m.c2) && m.r1 <= m.r2 &&
          m.c1 <= m.c2 && merges.size() < 100000)
        merges << m;
    }
    return true;
  }

  bool EndCell(QString* error) {
    inCell_ = false;
    TSheetCell c;
    c.col = col_;
    // t="s" holds an index into shared_; an empty value yields no cell, and an index outside the
    // list is reported as damage.
    if (type_ == u"s") {
      bool ok = false;
      const qint64 i = value_.trimmed().toLongLong(&ok);
      if (value_.trimmed().isEmpty()) return true;
      if (!ok || i < 0 || i >= shared_.size()) {
        *error = U("Excel 工作簿已损坏（第 %1 行的单元格引用了不存在的共享字符串），请在电子表格程序中重新保存后再导入").arg(rowNo_);
        return false;
      }
      c.text = shared_[static_cast<int>(i)];
    } else if (type_ == u"inlineStr") {
      c.text = inline_.text;
    } else if (type_ == u"b") {
      if (value_.isEmpty()) return true;
      c.kind = TSheetCell::Bool;
      // Any value other than "1" reads as false.
      c.text = value_.trimmed() == u"1" ? "1" : "0";
    } else if (type_ == u"e") {
      c.kind = TSheetCell::Error;
      c.text = value_.trimmed();
    } else if (type_ == u"str" || type_ == u"d") {
      // Formula strings and date texts keep their text untrimmed; an empty one with a formula
      // means there is no cached result.
      c.text = value_;
      if (c.text.isEmpty() && formula_) c.kind = TSheetCell::Formula;
    } else {
      c.text = value_.trimmed();
      c.kind = TSheetCell::Number;
      if (c.text.isEmpty() && formula_) c.kind = TSheetCell::Formula;
    }
    // Empty cells are dropped, but formula cells without a value are kept so that the reader can
    // explain them.
    if (c.text.isEmpty() && c.kind != TSheetCell::Formula) return true;
    // Counts only the cells that are kept, across the whole sheet.
    if (++cells_ > max_) {
      *error = TooManyCells(max_);
      return false;
    }
    // Cells come left to right; one written out of order is put in its place.
    if (!row_.cells.isEmpty() && row_.cells.last().col >= c.col) {
      // A binary search works because cells stay sorted. Example: with cells at columns 0 and 2, a
      // new cell for column 1 goes between them, and another for column 2 replaces the first.
      auto it = std::lower_bound(row_.cells.begin(), row_.cells.end(), c.col,
                                 [](const TSheetCell& x, int col) { return x.col < col; });
      if (it != row_.cells.end() && it->col == c.col) *it = std::move(c);
      else row_.cells.insert(it, std::move(c));
    } else {
      row_.cells.push_back(std::move(c));
    }
    return true;
  }

  bool End(QStringView name, QString* error) override {
    if (inCell_) {
      if (name == u"c") return EndCell(error);
      if (name == u"v" || name == u"f") capture_ = None;
      else if (name == u"is") inIs_ = false;
      else if (inIs_) inline_.End(name);
    } else if (name == u"row") {
      // Rows without a kept cell are not stored, so out_->rows may skip sheet rows; each stored
      // row keeps its sheet number in line.
      if (!row_.cells.isEmpty()) out_->rows.push_back(std::move(row_));
      row_ = TRow();
    }
    return true;
  }
  void Chars(QStringView text) override {
    if (!inCell_) return;
    // Text may arrive in several Characters events, so it is appended.
    if (capture_ == V) value_ += text;
    else if (inIs_) inline_.Chars(text);
  }

  const QStringList& shared_;
  TSheet* out_;
  qint64 max_;
  qint64 cells_ = 0;
  TRow row_;
  int rowNo_ = 0;
  // The column for the next cell that has no reference.
  int nextCol_ = 0;
  bool inCell_ = false;
  bool inIs_ = false;
  bool formula_ = false;
  int col_ = 0;
  QString type_;
  QString value_;
  Capture capture_ = None;
  TTextCollector inline_;
};

// A merged range shows its first cell's value over every row it spans: the
// rows below take it in that column (only rows that hold something else).
void FillMerges(TSheet* sheet, const QVector<TSheetParser::TMerge>& merges) {
  int filled = 0;
  QHash<int, int> rowIndex;  // sheet row -> index in rows
  // Built once: inserting cells below doesn't move any rows, so the indexes stay valid.
  for (int i = 0; i < sheet->rows.size(); ++i) rowIndex.insert(sheet->rows[i].line, i);
  for (const TSheetParser::TMerge& m : merges) {
    // A merge within a single row has no rows below to fill.
    if (m.r1 == m.r2) continue;
    const auto top = rowIndex.constFind(m.r1);
    if (top == rowIndex.constEnd()) continue;
    const TSheetCell* first = sheet->rows[*top].At(m.c1);
    // The value is the top-left cell's; only column c1 is filled, not the merge's other columns.
    if (!first) continue;
    const TSheetCell value = *first;
    // Example: for A2:A4 with "X" in A2, rows 3 and 4 get "X" in column A when they are stored and
    // have nothing in A; a row absent from rows gets nothing.
    for (int r = m.r1 + 1; r <= m.r2; ++r) {
      const auto it = rowIndex.constFind(r);
      if (it == rowIndex.constEnd()) continue;
      TRow& row = sheet->rows[*it];
      // A cell already present is kept as it is.
      if (row.At(value.col)) continue;
      auto pos = std::lower_bound(row.cells.begin(), row.cells.end(), value.col,
                                  [](const TSheetCell& x, int col) { return x.col < col; });
      row.cells.insert(pos, value);
      ++filled;
    }
  }
  if (filled > 0)
    sheet->notes << U("合并单元格的内容已用于它所跨的每一行（共 %1 个单元格）").arg(filled);
}

bool ReadXlsx(const QString& path, const QString& sheetName, TSheet* out, QString* error, const TReadProgress& progress,
              const TReadLimits& limits) {
  TZip zip;
  if (!zip.Open(path, error)) return false;
  TBook book;
  if (!ReadBook(zip, &book, error)) return false;
  int which = 0;
  // An empty or blank name picks the first worksheet; otherwise the trimmed name must match a
  // sheet name exactly.
  if (!sheetName.trimmed().isEmpty()) {
    which = book.names.indexOf(sheetName.trimmed());
    if (which < 0) {
      *error = U("工作簿中没有名为“%1”的工作表（有：%2）").arg(sheetName.trimmed(), book.names.join(U("、")));
      return false;
    }
  }
  out->format = "xlsx";
  out->sheetNames = book.names;
  out->sheetName = book.names[which];
  out->date1904 = book.date1904;

  // Created even when there are no shared strings, so the parser then sees an empty list.
  TSharedStrings shared(limits.maxCells);
  if (!book.sharedStrings.isEmpty()) {
    const qint64 idx = zip.Find(book.sharedStrings);
    // A relationship to a part the archive lacks is passed over; string cells then fail as
    // referring to strings that don't exist.
    if (idx >= 0) {
      if (!zip.Read(idx, limits.maxPartBytes, [&](const char* p, qint64 n) { return shared.Feed(p, n, error); }, error) ||
          !shared.Finish(error))
        return false;
    }
  }
  const qint64 idx = zip.Find(book.parts[which]);
  if (idx < 0) {
    *error = U("Excel 工作簿已损坏（找不到工作表“%1”的内容）").arg(out->sheetName);
    return false;
  }
  // The declared size is used for progress only; it may be -1 or wrong.
  const qint64 total = zip.Size(idx);
  qint64 done = 0;
  TSheetParser parser(shared.strings, out, limits.maxCells);
  const bool ok = zip.Read(idx, limits.maxPartBytes, [&](const char* p, qint64 n) {
    done += n;
    // The total never drops below the amount done, so progress never passes 100% even when the
    // size is unknown.
    if (progress) progress(done, std::max(total, done));
    return parser.Feed(p, n, error);
  }, error);
  if (!ok || !parser.Finish(error)) return false;
  // Merges need every row, so they are applied only after the whole sheet is parsed.
  FillMerges(out, parser.merges);
  return true;
}

// ================================================================ CSV

// Whether the bytes are valid UTF-8 throughout.
bool IsUtf8(const QByteArray& b) {
  // Stateless: an incomplete sequence at the end counts as an error instead of being held back for
  // more input.
  QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString s = d(b);
  return !d.hasError();
}

bool HasNonAscii(const QByteArray& b) {
  for (const char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// GB18030 text, or false when the bytes are not valid GB18030.
bool DecodeGb18030(const QByteArray& b, QString* out) {
  QStringDecoder d("GB18030");
  // The decoder may not exist in every Qt build; GB18030 is then simply not offered.
  if (!d.isValid()) return false;
  *out = d(b);
  // A replacement character in the output also counts as invalid.
  if (d.hasError() || out->contains(QChar::ReplacementCharacter)) return false;
  // A character cut off at the end of the file.
  QStringDecoder tail("GB18030");
  // The first decoder holds back an incomplete trailing sequence without output. Decoding again
  // with "\n" appended must give exactly one more character; otherwise the last bytes were a
  // cut-off character.
  const QString again = tail(b + QByteArray("\n"));
  return again.size() == out->size() + 1 && !tail.hasError() && !again.contains(QChar::ReplacementCharacter);
}

// The field separator: the one of comma, tab and semicolon the first line
// (outside quotes) holds most of; the comma when it holds none.
QChar Separator(const QString& text) {
  int comma = 0, tab = 0, semi = 0;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r')) break;
    else if (!quoted && c == ',') ++comma;
    else if (!quoted && c == '\t') ++tab;
    else if (!quoted && c == ';') ++semi;
  }
  // Ties go to the comma, then to tab over semicolon: "a;b,c" (one of each) gives ',', and
  // "a\tb;c" gives '\t'.
  if (tab > comma && tab >= semi) return '\t';
  if (semi > comma && semi > tab) return ';';
  return ',';
}

// Splits CSV text into rows (RFC 4180: quoted fields may hold separators,
// line breaks and doubled quotes; a quote inside an unquoted field is an
// ordinary character). A quote that is never closed runs to the end of the
// file: refused with the line it opened on.
bool ParseCsv(const QString& text, TSheet* out, QString* error, qint64 maxCells) {
  const QChar sep = Separator(text);
  TRow row;
  QString field;
  bool quoted = false;     // inside quotes
  bool wasQuoted = false;  // the field began with a quote
  // line is the physical line being read, rowLine the line the current row started on, and
  // quoteLine the line where the open quote began; all count from 1.
  int line = 1, rowLine = 1, quoteLine = 0;
  int col = 0;
  qint64 cells = 0;
  auto endField = [&]() -> bool {
    // An empty field stores no cell but still takes a column: "a,,c" gives cells in columns 0 and
    // 2.
    if (!field.isEmpty()) {
      if (++cells > maxCells) {
        *error = TooManyCells(maxCells);
        return false;
      }
      TSheetCell c;
      c.col = col;
      c.text = field;
      row.cells.push_back(std::move(c));
    }
    field.clear();
    wasQuoted = false;
    ++col;
    return true;
  };
  auto endRow = [&] {
    bool any = false;
    // Rows whose cells are all blank are dropped, and their line numbers are simply not used.
    for (const TSheetCell& c : row.cells) any = any || !c.text.trimmed().isEmpty();
    if (any) {
      row.line = rowLine;
      out->rows.push_back(std::move(row));
    }
    row = TRow();
    col = 0;
  };
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes, two quote characters in a row stand for one literal quote.
        if (i + 1 < n && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          // This is the closing quote; text after it, up to the separator, is appended as it
          // stands.
          quoted = false;
        }
      } else if (c == '\r') {
        // A line break inside quotes is kept as "\n".
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        field += '\n';
        ++line;
      } else {
        // Line counting goes on inside quotes, so later rows keep their true file line.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // Only the first character of a field can open quotes, and only once: in a"b or "ab"c the
    // later quotes are kept as text.
    if (c == '"' && field.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
      quoteLine = line;
    } else if (c == sep) {
      if (!endField()) return false;
    } else if (c == '\r' || c == '\n') {
      // \r\n, \r and \n each end one row.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      if (!endField()) return false;
      endRow();
      ++line;
      rowLine = line;
    } else {
      field += c;
    }
  }
  if (quoted) {
    *error = U("CSV 文件第 %1 行的引号没有结束：从这个引号起到文件末尾都会被当作一个单元格，"
               "请检查这一行是否多了一个引号")
                 .arg(quoteLine);
    return false;
  }
  // The last field and row are flushed here; a file ending in a line break leaves an empty last
  // row, which endRow drops.
  if (!endField()) return false;
  endRow();
  return true;
}

QStringList FirstRowTexts(const TSheet& s) {
  QStringList out;
  if (s.rows.isEmpty()) return out;
  // Only the texts of stored cells are taken, so empty columns leave no gap; a header test works
  // on these texts alone.
  for (const TSheetCell& c : s.rows.first().cells) out << c.text;
  return out;
}

}  // namespace

bool ReadCsvBytes(const QByteArray& bytes, TSheet* out, QString* error, const THeaderTest& header,
                  const TReadLimits& limits) {
  *out = TSheet();
  // The size limit is checked before any decoding.
  if (bytes.size() > limits.maxFileBytes) {
    *error = U("文件超过 %1 MB，请分成几个文件导入").arg(Mb(limits.maxFileBytes));
    return false;
  }
  QString text;
  QString kind;
  // With a UTF-8 byte order mark, the rest of the file must be strict UTF-8.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    const QByteArray body = bytes.mid(3);
    if (!IsUtf8(body)) {
      *error = U("文件开头标明是 UTF-8 编码，但其中有不是 UTF-8 的内容（可能是拼接了不同编码的文件），请重新保存为 UTF-8 后再导入");
      return false;
    }
    text = QString::fromUtf8(body);
    kind = U("CSV（UTF-8，带 BOM）");
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    // A UTF-16 byte order mark gives the byte order; an incomplete last unit is an error.
    QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    text = d(bytes.mid(2));
    if (d.hasError()) {
      *error = U("文件是 UTF-16 编码，但内容不完整");
      return false;
    }
    kind = U("CSV（UTF-16）");
  } else {
    // A NUL byte in the first 64 KiB is taken as a sign of a binary file, which is refused.
    if (bytes.left(1 << 16).contains('\0')) {
      *error = U("文件不是 CSV 文本文件，也不是 Excel 工作簿（.xlsx），无法导入");
      return false;
    }
    const bool utf8 = IsUtf8(bytes);
    QString gb;
    // Pure ASCII text is read as UTF-8: GB18030 is only tried when a byte of 0x80 or above is
    // present.
    const bool gb18030 = HasNonAscii(bytes) && DecodeGb18030(bytes, &gb);
    // Without a header test, text valid in both encodings is read as UTF-8.
    if (utf8 && gb18030 && header) {
      // Valid both ways (short Chinese texts can be): the header row tells.
      TSheet a, b;
      QString ea, eb;
      // Both trial parses are thrown away; the chosen text is parsed again below.
      const bool okA = ParseCsv(QString::fromUtf8(bytes), &a, &ea, limits.maxCells);
      const bool okB = ParseCsv(gb, &b, &eb, limits.maxCells);
      const bool headA = okA && header(FirstRowTexts(a));
      const bool headB = okB && header(FirstRowTexts(b));
      // GB18030 wins only when its first row passes the header test and the UTF-8 one doesn't;
      // every other outcome goes to UTF-8.
      if (headB && !headA) {
        text = gb;
        kind = U("CSV（GB18030）");
      } else {
        text = QString::fromUtf8(bytes);
        kind = U("CSV（UTF-8）");
      }
    } else if (utf8) {
      text = QString::fromUtf8(bytes);
      kind = U("CSV（UTF-8）");
    } else if (gb18030) {
      text = gb;
      kind = U("CSV（GB18030）");
    } else {
      *error = U("无法识别文件的编码：既不是 UTF-8 也不是 GB18030（GBK），请用电子表格程序另存为“CSV UTF-8”后再导入");
      return false;
    }
  }
  // format records which decoding was used.
  out->format = kind;
  return ParseCsv(text, out, error, limits.maxCells);
}

bool XlsxSheetNames(const QString& path, QStringList* names, QString* error, const TReadLimits&) {
  TZip zip;
  if (!zip.Open(path, error)) return false;
  TBook book;
  // Reads only the relationship and workbook parts; no sheet is unpacked.
  if (!ReadBook(zip, &book, error)) return false;
  *names = book.names;
  return true;
}

bool ReadSheet(const QString& path, const QString& sheet, TSheet* out, QString* error, const THeaderTest& header,
               const TReadProgress& progress, const TReadLimits& limits) {
  *out = TSheet();
  QFile f(path);
  // isFile refuses directories and nonexistent paths before opening.
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    *error = U("无法打开文件：") + path;
    return false;
  }
  // peek reads the first bytes without moving the file position; the open file is only read
  // further for CSV.
  const QByteArray magic = f.peek(8);
  // These are the two zip signatures: a local file header, or the end record of an empty archive.
  // The file is closed so that libzip can open the path itself.
  if (magic.startsWith("PK\x03\x04") || magic.startsWith("PK\x05\x06")) {
    f.close();
    return ReadXlsx(path, sheet, out, error, progress, limits);
  }
  // The compound-file signature, which the message describes as an old .xls or a
  // password-protected workbook.
  if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    *error = U("这是旧的 Excel 97-2003 工作簿（.xls）或有密码保护的工作簿，不能直接导入：请在电子表格程序中另存为"
               "“Excel 工作簿（.xlsx）”或 CSV 后再导入");
    return false;
  }
  // A file named .xlsx or .xlsm that isn't a zip is refused rather than read as CSV.
  if (path.endsWith(".xlsx", Qt::CaseInsensitive) || path.endsWith(".xlsm", Qt::CaseInsensitive)) {
    *error = U("文件不是有效的 Excel 工作簿（.xlsx）：内容不是 zip 压缩格式（可能是改了扩展名的其他文件）");
    return false;
  }
  // Checked before readAll so that an oversized file is never loaded.
  if (f.size() > limits.maxFileBytes) {
    *error = U("文件超过 %1 MB，请分成几个文件导入").arg(Mb(limits.maxFileBytes));
    return false;
  }
  const QByteArray bytes = f.readAll();
  // CSV bytes are read in one go, so progress is reported once, as complete.
  if (progress) progress(bytes.size(), bytes.size());
  return ReadCsvBytes(bytes, out, error, header, limits);
}

}  // namespace dataimport
