/*
 * Writes the grid's visible columns to a file as tab-separated text, an HTML table or an xlsx
 * workbook, and runs the save dialog that picks the file and its type. MakeHeader turns the column
 * titles into one or two header rows, and all three writers use them. WriteFile picks the writer.
 * It writes xlsx into a temporary file that is renamed when finished, and text and HTML through
 * QSaveFile, so a failed write leaves no partial file at the path. ExportGrid asks for a path,
 * maps the chosen filter's position to TExportType, appends the extension and shows any failure in
 * a message box.
 */
#include "grid_export.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <xlsxwriter.h>

#include <map>

#include "data_grid.h"
#include "display_format.h"
#include "modal.h"
#include "msg.h"

namespace gridexport {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The header as a table of cells: one row, or two with group titles (the
// group in the first row over its columns, a one-level title in the first
// row with an empty cell under it).
struct Header {
  QList<int> cols;
  bool twoLevel = false;
  QStringList top, bottom;
};

// In two-level mode bottom gets one entry per column; in one-level mode it stays empty. Example:
// column A without a group, then B and C in group G, gives top = [A, G, G] and bottom = ["", B's
// subtitle, C's subtitle].
Header MakeHeader(const TDataGrid& g) {
  Header h;
  h.cols = g.VisibleColumns();
  h.twoLevel = g.HasGroupTitles();
  for (int c : h.cols) {
    const TGridColumn& col = g.Column(c);
    if (!h.twoLevel) {
      h.top << col.title;
    } else if (col.Group().isEmpty()) {
      h.top << col.title;
      h.bottom << QString();
    } else {
      h.top << col.Group();
      h.bottom << col.SubTitle();
    }
  }
  return h;
}

// A cell of text files: no tab or line break may break the table.
QString Flat(QString s) {
  // "\r\n" is replaced before the lone '\r' and '\n', so a Windows line break becomes one space,
  // not two.
  s.replace('\t', ' ');
  s.replace("\r\n", " ");
  s.replace('\r', ' ');
  s.replace('\n', ' ');
  return s;
}

QString Html(const QString& s) { return s.toHtmlEscaped(); }

// Writes the header row or rows, then every row, then the footer, in UTF-8 with CRLF line ends.
// Pending lines are written every 1000 rows so a large grid is never held as one buffer. A short
// write stops the export with false.
bool WriteText(const TDataGrid& g, const Header& h, QIODevice* out) {
  QStringList lines;
  QStringList top;
  for (const QString& t : h.top) top << Flat(t);
  lines << top.join('\t');
  if (h.twoLevel) {
    QStringList b;
    for (const QString& t : h.bottom) b << Flat(t);
    lines << b.join('\t');
  }
  QByteArray buf;
  // Returns false when the device accepts fewer bytes than it was given.
  auto flush = [&] {
    for (const QString& l : lines) buf += l.toUtf8() + "\r\n";
    lines.clear();
    if (out->write(buf) != buf.size()) return false;
    buf.clear();
    return true;
  };
  const int rows = g.RowCount();
  for (int r = 0; r < rows; ++r) {
    QStringList cells;
    for (int c : h.cols) cells << Flat(g.CellText(r, c));
    lines << cells.join('\t');
    if (lines.size() >= 1000 && !flush()) return false;
  }
  if (g.HasFooter()) {
    QStringList cells;
    for (int c : h.cols) cells << Flat(g.FooterText(c));
    lines << cells.join('\t');
  }
  return flush();
}

// Cells of numeric columns get class "n", which the style sheet aligns right.
bool WriteHtml(const TDataGrid& g, const Header& h, QIODevice* out) {
  QString s;
  s += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title></title>\n"
       "<style>table{border-collapse:collapse}th,td{border:1px solid #888;padding:2px 6px;white-space:nowrap}"
       "td.n{text-align:right}tfoot td{font-weight:bold;background:#eee}</style></head><body>\n<table>\n<thead>\n";
  if (!h.twoLevel) {
    s += "<tr>";
    for (const QString& t : h.top) s += "<th>" + Html(t) + "</th>";
    s += "</tr>\n";
  } else {
    // Groups span their columns; one-level titles span both rows.
    s += "<tr>";
    // A run of adjacent columns with the same group title and non-empty subtitles becomes one cell
    // spanning them. With top [A, G, G] and bottom ["", b, c], the first row is A (rowspan 2) and
    // G (colspan 2), and the second row is b, c.
    for (int i = 0; i < h.cols.size();) {
      if (h.bottom[i].isEmpty()) {
        s += "<th rowspan=\"2\">" + Html(h.top[i]) + "</th>";
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < h.cols.size() && !h.bottom[j].isEmpty() && h.top[j] == h.top[i]) ++j;
      s += QString("<th colspan=\"%1\">").arg(j - i) + Html(h.top[i]) + "</th>";
      i = j;
    }
    s += "</tr>\n<tr>";
    for (int i = 0; i < h.cols.size(); ++i)
      if (!h.bottom[i].isEmpty()) s += "<th>" + Html(h.bottom[i]) + "</th>";
    s += "</tr>\n";
  }
  s += "</thead>\n<tbody>\n";
  QByteArray buf = s.toUtf8();
  s.clear();
  const int rows = g.RowCount();
  for (int r = 0; r < rows; ++r) {
    s += "<tr>";
    for (int c : h.cols)
      s += (g.IsNumericColumn(c) ? "<td class=\"n\">" : "<td>") + Html(g.CellText(r, c)) + "</td>";
    s += "</tr>\n";
    // True at r = 1023, 2047, …, so the buffer is written once every 1024 rows.
    if ((r & 1023) == 1023) {
      buf += s.toUtf8();
      s.clear();
      if (out->write(buf) != buf.size()) return false;
      buf.clear();
    }
  }
  s += "</tbody>\n";
  if (g.HasFooter()) {
    s += "<tfoot><tr>";
    for (int c : h.cols)
      s += (g.IsNumericColumn(c) ? "<td class=\"n\">" : "<td>") + Html(g.FooterText(c)) + "</td>";
    s += "</tr></tfoot>\n";
  }
  s += "</table>\n</body></html>\n";
  buf += s.toUtf8();
  return out->write(buf) == buf.size();
}

// A display format as a spreadsheet number format: the number part as it is,
// the text around it quoted.
std::string SheetFormat(const QString& f) {
  // A negative decimal count yields an empty string, and such cells then get no number format.
  const int dec = fmt::Decimals(f);
  if (dec < 0) return std::string();
  QString n = fmt::Thousands(f) ? "#,##0" : "0";
  if (dec > 0) n += "." + QString(dec, '0');
  // Quotes inside the prefix or suffix are removed so they cannot end the quoted text early.
  // Example: 2 decimals, thousands on and suffix "kg" give #,##0.00"kg".
  auto quote = [](const QString& t) { return t.isEmpty() ? QString() : "\"" + QString(t).remove('"') + "\""; };
  return (quote(fmt::Prefix(f)) + n + quote(fmt::Suffix(f))).toStdString();
}

bool WriteXlsx(const TDataGrid& g, const Header& h, const QString& path, QString* error) {
  lxw_workbook_options opt{};
  // In this mode rows must be written top to bottom, which is the order of every write below.
  opt.constant_memory = LXW_TRUE;  // rows go to disk as written: any size of grid
  const QByteArray file = QFile::encodeName(path);
  QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
  opt.tmpdir = tmpDir.data();
  lxw_workbook* wb = workbook_new_opt(file.constData(), &opt);
  if (!wb) {
    *error = U("无法创建文件");
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_align(head, LXW_ALIGN_CENTER);
  format_set_bg_color(head, 0xE8E8E8);
  format_set_border(head, LXW_BORDER_THIN);
  lxw_format* foot = workbook_add_format(wb);
  format_set_bold(foot);
  std::map<std::string, lxw_format*> numFormats, footFormats;
  // Formats are cached per format string, so a column adds one format, not one per cell. An empty
  // string gives no format for body cells and plain bold for footer cells.
  auto numFormat = [&](const std::string& f, bool footer) -> lxw_format* {
    if (f.empty()) return footer ? foot : nullptr;
    auto& cache = footer ? footFormats : numFormats;
    auto it = cache.find(f);
    if (it != cache.end()) return it->second;
    lxw_format* x = workbook_add_format(wb);
    format_set_num_format(x, f.c_str());
    if (footer) format_set_bold(x);
    cache[f] = x;
    return x;
  };

  std::vector<std::string> colFormat;
  for (int i = 0; i < h.cols.size(); ++i) {
    const int c = h.cols[i];
    // Grid widths are divided by 7 to get spreadsheet column units, with at least 6.
    worksheet_set_column(ws, i, i, std::max(6.0, g.Column(c).width / 7.0), nullptr);
    colFormat.push_back(g.IsNumericColumn(c) ? SheetFormat(g.EffectiveFormat(c)) : std::string());
  }
  lxw_row_t row = 0;
  auto text = [&](lxw_row_t r, int col, const QString& t, lxw_format* f) {
    // Skips empty cells that carry no format; header cells always carry one, so they are always
    // written.
    if (t.isEmpty() && !f) return;
    worksheet_write_string(ws, r, static_cast<lxw_col_t>(col), t.toUtf8().constData(), f);
  };
  for (int i = 0; i < h.cols.size(); ++i) text(row, i, h.top[i], head);
  ++row;
  if (h.twoLevel) {
    for (int i = 0; i < h.cols.size(); ++i) text(row, i, h.bottom[i], head);
    ++row;
  }
  // Freezes the one or two header rows.
  worksheet_freeze_panes(ws, row, 0);
  const int rows = g.RowCount();
  for (int r = 0; r < rows; ++r, ++row) {
    for (int i = 0; i < h.cols.size(); ++i) {
      const int c = h.cols[i];
      const QVariant v = g.CellValue(r, c);
      if (v.isNull() || !v.isValid()) continue;
      // Numeric columns that are not check boxes are written as real numbers when the value
      // converts to double; everything else is written as the text the grid shows.
      if (g.IsNumericColumn(c) && !g.Column(c).checkBox) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) {
          worksheet_write_number(ws, row, static_cast<lxw_col_t>(i), d, numFormat(colFormat[i], false));
          continue;
        }
      }
      text(row, i, g.CellText(r, c), nullptr);
    }
  }
  if (g.HasFooter()) {
    for (int i = 0; i < h.cols.size(); ++i) {
      const int c = h.cols[i];
      const QVariant v = g.FooterValue(c);
      if (v.isValid()) {
        // The footer's number format comes from the column's footerText when it is set, otherwise
        // from the column's display format.
        const QString ff = g.Column(c).footerText.isEmpty() ? g.EffectiveFormat(c) : g.Column(c).footerText;
        worksheet_write_number(ws, row, static_cast<lxw_col_t>(i), v.toDouble(), numFormat(SheetFormat(ff), true));
      } else {
        text(row, i, g.FooterText(c), foot);
      }
    }
  }
  // Closing the workbook writes the file; its library error text becomes the reason.
  const lxw_error rc = workbook_close(wb);
  if (rc != LXW_NO_ERROR) {
    *error = QString::fromUtf8(lxw_strerror(rc));
    return false;
  }
  return true;
}

}  // namespace

QString ProposedName(const QDateTime& now) { return now.toString("yyMMddHHmmss"); }

QString Extension(TExportType t) {
  switch (t) {
    case TExportType::Xlsx: return "xlsx";
    case TExportType::Txt: return "txt";
    case TExportType::Htm: return "htm";
  }
  // Reached only for a value outside the enum.
  return "txt";
}

QString WithExtension(const QString& path, TExportType t) {
  const QString ext = "." + Extension(t);
  if (path.endsWith(ext, Qt::CaseInsensitive)) return path;
  return path + ext;
}

QStringList Filters() {
  return {U("Excel 工作簿 (*.xlsx)"), U("文本文件 (*.txt)"), U("网页文件 (*.htm)")};
}

bool WriteFile(const TDataGrid& grid, const QString& path, TExportType type, QString* error) {
  QString dummy;
  // A null error pointer is allowed; the reason then goes to a local and is dropped.
  if (!error) error = &dummy;
  const Header h = MakeHeader(grid);
  const QFileInfo target(path);
  if (path.isEmpty() || target.isDir()) {
    *error = U("文件名无效");
    return false;
  }
  if (type == TExportType::Xlsx) {
    // Into a temporary file beside the target, renamed when complete.
    QTemporaryFile tmp(target.absolutePath() + "/.export-XXXXXX.xlsx");
    if (!tmp.open()) {
      *error = U("无法写入文件：") + path;
      return false;
    }
    const QString tmpPath = tmp.fileName();
    // It is closed so the library can write it by name; the object stays alive and deletes the
    // file on return if the export fails.
    tmp.close();
    if (!WriteXlsx(grid, h, tmpPath, error)) return false;
    // QFile::rename does not overwrite an existing file, so any old file at the path is removed
    // first.
    QFile::remove(path);
    tmp.setAutoRemove(false);
    if (!QFile::rename(tmpPath, path)) {
      QFile::remove(tmpPath);
      *error = U("无法写入文件：") + path;
      return false;
    }
    return true;
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    *error = U("无法写入文件：") + path;
    return false;
  }
  const bool ok = type == TExportType::Txt ? WriteText(grid, h, &f) : WriteHtml(grid, h, &f);
  // commit replaces the target only after every write succeeded; otherwise cancelWriting discards
  // the partial output.
  if (!ok || !f.commit()) {
    f.cancelWriting();
    *error = U("写入文件失败：") + path;
    return false;
  }
  return true;
}

bool ExportGrid(TDataGrid* grid, QWidget* owner) {
  if (!grid) return false;
  QFileDialog dlg(owner ? owner : grid, U("导出数据"));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters(Filters());
  dlg.selectNameFilter(Filters().first());
  dlg.selectFile(ProposedName());
  if (ui::ExecModal(&dlg) != QDialog::Accepted) return false;
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return false;
  // The filter's position is the TExportType value, which holds because Filters is in enum order;
  // an unknown filter gives index -1, which becomes 0, i.e. xlsx.
  const int idx = std::max<int>(0, Filters().indexOf(dlg.selectedNameFilter()));
  const TExportType type = static_cast<TExportType>(idx);
  // The extension follows the chosen filter, not the typed name: "a.txt" saved as xlsx becomes
  // "a.txt.xlsx".
  const QString path = WithExtension(files.first(), type);
  QString error;
  if (!WriteFile(*grid, path, type, &error)) {
    msg::Error(U("导出数据失败：") + error, QString::fromUtf8(msg::kTitle), owner);
    return false;
  }
  return true;
}

}  // namespace gridexport
