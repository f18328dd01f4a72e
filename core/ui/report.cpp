/*
 * Loads an HTML report template, fills its bracketed fields from a TMemTable, the page number and
 * a variable callback, and lays it out with QTextDocument at 96 dpi to print, preview, export as
 * PDF or draw one page as an image. LoadFromText reads a page comment and cuts the text into
 * header, footer and body, keeping detail bands in the body. Every output starts with Prepare,
 * which fills the body once, measures the bands and splits the body into pages. RenderTo and
 * RenderPage then refill header and footer per page and draw each page slice through PaintPage;
 * failures go through Fail, which keeps the text in error_.
 */
#include "report.h"

#include <algorithm>
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <cmath>

#include "app_env.h"
#include "display_format.h"
#include "mem_table.h"
#include "modal.h"
#include "msg.h"
#include "print_font.h"
#include "sys_set.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// About 3.78 pixels per millimetre: an A4 width of 210 mm with 10 mm side margins leaves 190 mm,
// about 718 pixels of content.
constexpr double kPxPerMm = 96.0 / 25.4;  // layout units: pixels at 96 dpi

// The device the documents are laid out for: 96 dpi, whatever the screen.
QPaintDevice* LayoutDevice() {
  // A fixed 96 dpi image, so text measures the same whatever the screen; 96 / 0.0254 gives about
  // 3780 dots per metre. It is made on first use and kept for the process.
  static QImage* img = [] {
    auto* i = new QImage(8, 8, QImage::Format_RGB32);
    i->setDotsPerMeterX(qRound(96 / 0.0254));
    i->setDotsPerMeterY(qRound(96 / 0.0254));
    return i;
  }();
  return img;
}

// A part of a template cut into literal text and fields.
struct Token {
  bool field;
  QString text;
};
using Tokens = QList<Token>;

Tokens Tokenize(const QString& html) {
  // A doubled bracket stands for one literal bracket; a single pair around 1 to 120 characters
  // with no brackets or line breaks is a field. Example: "a[[b]] [Qty:0.00]" gives the literal
  // "a[b] " and the field "Qty:0.00"; a bracket matching neither stays literal text.
  static const QRegularExpression re(QStringLiteral("\\[\\[|\\]\\]|\\[([^\\[\\]\\r\\n]{1,120})\\]"));
  Tokens out;
  QString lit;
  int pos = 0;
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    lit += html.mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    const QString all = m.captured(0);
    if (all == "[[") lit += '[';
    else if (all == "]]") lit += ']';
    else {
      // Literal pieces and escaped brackets are joined into one token up to the next field.
      if (!lit.isEmpty()) out << Token{false, lit};
      lit.clear();
      out << Token{true, m.captured(1)};
    }
  }
  lit += html.mid(pos);
  if (!lit.isEmpty()) out << Token{false, lit};
  return out;
}

QString MoneyFormat() {
  // The setting is held to 0 to 4 decimals: 2 gives "0.00", 0 gives "0".
  const int d = std::clamp(SysSet().FMoneyDecimal, 0, 4);
  return d > 0 ? QStringLiteral("0.") + QString(d, '0') : QStringLiteral("0");
}

QString Escape(const QString& s) {
  QString e = s.toHtmlEscaped();
  // HTML collapses runs of spaces; each pair becomes a non-breaking space plus a space so the run
  // keeps its width.
  e.replace("  ", "&nbsp; ");  // runs of spaces stay as typed ("电话  手机")
  // CR LF is replaced before lone CR and LF so it yields one break, not two.
  e.replace("\r\n", "<br>");
  e.replace('\r', "<br>");
  e.replace('\n', "<br>");
  return e;
}

// A moment text by a date format of the templates.
QString DatePart(const QString& v, const QString& format) {
  // Cuts by position a text laid out as "yyyy-MM-dd HH:mm:ss": 10 characters for the day, 7 for
  // the month, 8 from index 11 for the time; case is ignored and an unknown format returns the
  // text whole.
  const QString f = format.toLower();
  if (f == "yyyy-mm-dd") return v.left(10);
  if (f == "yyyy-mm") return v.left(7);
  if (f == "hh:nn:ss" || f == "hh:mm:ss") return v.mid(11, 8);
  if (f.startsWith("yyyy-mm-dd hh")) return v.left(19);
  return v;
}

}  // namespace

// Everything laid out for one output.
struct TReport::Prepared {
  // Tokens are cut once per output; the documents hold filled HTML; heights and widths are layout
  // pixels, page sizes millimetres.
  Tokens headerTok, footerTok;
  QTextDocument header, footer, body;
  double contentW = 0, contentH = 0, headerH = 0, footerH = 0, bodyH = 0;
  double pageWmm = 0, pageHmm = 0;
  int pages = 1;
};

TReport::TReport() = default;
TReport::~TReport() = default;

// The false result lets callers return this call directly; the message is shown only when
// ShowErrors is set.
bool TReport::Fail(const QString& text) {
  error_ = text;
  if (ShowErrors) msg::Error(text);
  return false;
}

bool TReport::LoadFromFile(const QString& path) {
  // Cleared first, so any failure below leaves the report unusable until a later load succeeds.
  loaded_ = false;
  file_ = path;
  const QFileInfo fi(path);
  if (!fi.exists() || fi.isDir()) return Fail(U("报表模板文件不存在：") + QDir::toNativeSeparators(path));
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Fail(U("无法读取报表模板文件：") + QDir::toNativeSeparators(path));
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    return Fail(U("无法读取报表模板文件：") + QDir::toNativeSeparators(path));
  // A strict UTF-8 decoder: an invalid byte sequence sets hasError, so a file in another encoding
  // is refused instead of shown garbled.
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = dec(bytes);
  if (dec.hasError())
    return Fail(U("报表模板格式错误：%1\n文件不是 UTF-8 文本。").arg(QDir::toNativeSeparators(path)));
  // A leading byte-order mark decodes to U+FEFF and is dropped so it never reaches the HTML.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return LoadFromText(text, path);
}

bool TReport::LoadFromText(const QString& text, const QString& name) {
  loaded_ = false;
  file_ = name;
  const QString where = name.isEmpty() ? QString() : QDir::toNativeSeparators(name);
  auto bad = [&](const QString& why) { return Fail(U("报表模板格式错误：%1\n%2").arg(where, why)); };
  if (text.trimmed().isEmpty()) return bad(U("模板是空的。"));
  // A NUL character marks binary content.
  if (text.contains(QChar(0))) return bad(U("模板不是文本文件。"));

  // Page setup.
  page_ = TReportPage();
  static const QRegularExpression pageRe(QStringLiteral("<!--\\s*page\\b(.*?)-->"),
                                         QRegularExpression::DotMatchesEverythingOption);
  // Only the first page comment is read, e.g. `<!-- page size=a5 margin=10 orientation=landscape
  // -->`; keys and values are lower-cased and an unknown key or bad value fails the whole load.
  const QRegularExpressionMatch pm = pageRe.match(text);
  if (pm.hasMatch()) {
    bool landscape = false;
    static const QRegularExpression kv(QStringLiteral("(\\w+)\\s*=\\s*([^\\s]+)"));
    for (auto it = kv.globalMatch(pm.captured(1)); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const QString key = m.captured(1).toLower();
      QString val = m.captured(2).toLower();
      auto mm = [&](const QString& s, double* out) {
        bool ok = false;
        // A length may carry "mm"; 0 to 2000 is accepted, and width and height further need at
        // least 20.
        const double d = QString(s).remove("mm").toDouble(&ok);
        if (!ok || d < 0 || d > 2000) return false;
        *out = d;
        return true;
      };
      if (key == "size") {
        const QPageSize::PageSizeId id = val == "a4" ? QPageSize::A4 : val == "a5" ? QPageSize::A5
                                       : val == "b5" ? QPageSize::B5 : val == "letter" ? QPageSize::Letter
                                                                                       : QPageSize::Custom;
        if (id == QPageSize::Custom) return bad(U("纸张大小无法识别：") + val);
        const QSizeF s = QPageSize(id).size(QPageSize::Millimeter);
        page_.widthMm = s.width();
        page_.heightMm = s.height();
      } else if (key == "width") {
        if (!mm(val, &page_.widthMm) || page_.widthMm < 20) return bad(U("纸张宽度无效：") + val);
      } else if (key == "height") {
        if (val == "auto") page_.autoHeight = true;
        else if (!mm(val, &page_.heightMm) || page_.heightMm < 20) return bad(U("纸张高度无效：") + val);
      } else if (key == "margin") {
        const QStringList parts = val.split(',');
        double m[4];
        if (parts.size() != 1 && parts.size() != 4) return bad(U("页边距无效：") + val);
        for (int i = 0; i < parts.size(); ++i)
          if (!mm(parts[i], &m[i]) || m[i] > 100) return bad(U("页边距无效：") + val);
        // Four values run top, right, bottom, left as in CSS: "5,10,15,20" gives top 5, right 10,
        // bottom 15, left 20, reordered because QMarginsF takes left, top, right, bottom.
        page_.marginsMm = parts.size() == 1 ? QMarginsF(m[0], m[0], m[0], m[0]) : QMarginsF(m[3], m[0], m[1], m[2]);
      } else if (key == "orientation") {
        if (val != "landscape" && val != "portrait") return bad(U("纸张方向无效：") + val);
        landscape = val == "landscape";
      } else {
        return bad(U("页面设置无法识别：") + key);
      }
    }
    // Applied after all keys, so the position of orientation in the comment does not matter; a
    // page already wider than tall stays as is.
    if (landscape && page_.widthMm < page_.heightMm) std::swap(page_.widthMm, page_.heightMm);
    // The side margins must leave more than 10 mm of width.
    if (page_.marginsMm.left() + page_.marginsMm.right() >= page_.widthMm - 10)
      return bad(U("页边距大于纸张。"));
  }

  // Bands: each marker must be closed, and none nested in another.
  static const QRegularExpression markRe(QStringLiteral("<!--\\s*(/?)(header|footer|detail)\\b[^>]*?-->"),
                                         QRegularExpression::CaseInsensitiveOption);
  QString open;
  int openEnd = 0;
  QString body, header, footer;
  int pos = 0;
  for (auto it = markRe.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const bool closing = !m.captured(1).isEmpty();
    const QString band = m.captured(2).toLower();
    if (!closing) {
      if (!open.isEmpty()) return bad(U("“%1”区域没有结束就开始了“%2”区域。").arg(open, band));
      // header and footer stay null until their band closes, so null means not seen yet; a closed
      // empty band is stored as a non-null empty string so a second one fails here.
      if ((band == "header" && !header.isNull()) || (band == "footer" && !footer.isNull()))
        return bad(U("“%1”区域出现了两次。").arg(band));
      body += text.mid(pos, m.capturedStart() - pos);
      open = band;
      openEnd = m.capturedEnd();
      // Detail markers stay in the body with their contents because BodyHtml finds the bands by
      // them; header and footer markers and contents are taken out.
      if (band == "detail") body += m.captured(0);
      pos = m.capturedEnd();
    } else {
      if (open != band) return bad(U("“/%1”标记没有对应的开始标记。").arg(band));
      const QString inner = text.mid(openEnd, m.capturedStart() - openEnd);
      if (band == "header") header = inner.isNull() ? QString("") : inner;
      else if (band == "footer") footer = inner.isNull() ? QString("") : inner;
      else body += inner + m.captured(0);
      open.clear();
      pos = m.capturedEnd();
    }
  }
  if (!open.isEmpty()) return bad(U("“%1”区域没有结束标记。").arg(open));
  body += text.mid(pos);
  body.remove(pageRe);
  header_ = header;
  footer_ = footer;
  body_ = body;
  loaded_ = true;
  error_.clear();
  return true;
}

QString TReport::Field(const QString& token, int row, int page, int pages) const {
  // Only the first colon splits name from format, so a format such as "hh:mm:ss" keeps its colons.
  const int colon = token.indexOf(':');
  const QString name = (colon >= 0 ? token.left(colon) : token).trimmed();
  const QString format = colon >= 0 ? token.mid(colon + 1).trimmed() : QString();
  const int count = rows_ ? rows_->RecordCount() : 0;
  QVariant v;
  TFieldType type = TFieldType::Variant;

  // A field expression: "A", "A|B" (first present), "A-B+C" (money).
  auto eval = [&](const QString& expr, int r, TFieldType* t) -> QVariant {
    // Outside the rows (row -1 in headers, footers and text around detail bands) every row
    // expression is null and prints empty.
    if (!rows_ || r < 0 || r >= count) return QVariant();
    // Each term is an optional sign and the characters up to the next + or -; inside a term "|"
    // lists alternatives and the first name that is a field wins, by presence, not by value.
    static const QRegularExpression termRe(QStringLiteral("([+-]?)\\s*([^+-]+)"));
    QList<QPair<bool, int>> terms;  // minus?, field
    for (auto it = termRe.globalMatch(expr); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      int f = -1;
      for (const QString& alt : m.captured(2).split('|')) {
        f = rows_->FieldIndex(alt.trimmed());
        if (f >= 0) break;
      }
      terms << qMakePair(m.captured(1) == "-", f);
    }
    // One unsigned term returns the field's value and kind as they are, null for a missing field.
    // Anything else, e.g. "Price-Discount" or "-Amount", is summed as money with a missing field
    // counting as zero.
    if (terms.size() == 1 && !terms[0].first) {
      if (terms[0].second < 0) return QVariant();
      *t = rows_->FieldDef(terms[0].second).type;
      return rows_->Value(r, terms[0].second);
    }
    Money sum;
    for (const auto& term : terms) {
      const Money m = term.second >= 0 ? Money::FromVariant(rows_->Value(r, term.second)) : Money();
      sum += term.first ? -m : m;
    }
    *t = TFieldType::Currency;
    return sum.ToDouble();
  };

  // Names are compared with case; Line# counts rows from 1; a name matching neither a built-in nor
  // SUM(...) goes to vars_ when set, otherwise it prints empty.
  if (name == "Page") v = page > 0 ? QVariant(page) : QVariant();
  else if (name == "TotalPages#") v = pages > 0 ? QVariant(pages) : QVariant();
  else if (name == "Date") v = QDate::currentDate().toString("yyyy-MM-dd");
  else if (name == "Time") v = QTime::currentTime().toString("HH:mm:ss");
  else if (name == "Now") v = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  else if (name == "COUNT") v = count;
  else if (name == "Line#") v = row >= 0 ? QVariant(row + 1) : QVariant();
  else if (name.startsWith('@')) v = eval(name.mid(1), row, &type);
  else if (name.startsWith("SUM(", Qt::CaseInsensitive) && name.endsWith(')')) {
    // Nulls are skipped. The total stays an integer only if every non-null value was Int or
    // LongLong, and is the integer 0 when none was. Otherwise the money total is shown as money
    // unless the last value's field kind was Float.
    const QString expr = name.mid(4, name.size() - 5);
    Money sum;
    qlonglong isum = 0;
    bool ints = true;
    for (int r = 0; r < count; ++r) {
      TFieldType t = TFieldType::Variant;
      const QVariant x = eval(expr, r, &t);
      if (x.isNull()) continue;
      type = t;
      if (x.typeId() == QMetaType::LongLong || x.typeId() == QMetaType::Int) isum += x.toLongLong();
      else ints = false;
      sum += Money::FromVariant(x);
    }
    if (ints) v = isum;
    else {
      v = sum.ToDouble();
      if (type != TFieldType::Float) type = TFieldType::Currency;
    }
  } else if (vars_) {
    v = vars_(name);
  }

  QString text;
  // Formats beginning with yyyy or hh cut a moment text through DatePart; other formats go to
  // fmt::FormatValue. Without a format a double shows by its field kind (Float "0.####", Currency
  // by MoneyFormat, else "0.00"), and a false boolean shows nothing.
  if (!v.isValid() || v.isNull()) text.clear();
  else if (!format.isEmpty() && (format.startsWith("yyyy", Qt::CaseInsensitive) || format.startsWith("hh", Qt::CaseInsensitive)))
    text = DatePart(v.toString(), format);
  else if (!format.isEmpty()) text = fmt::FormatValue(format, v);
  else if (v.typeId() == QMetaType::Double)
    text = fmt::FormatFloat(type == TFieldType::Float ? QStringLiteral("0.####")
                            : type == TFieldType::Currency ? MoneyFormat() : QStringLiteral("0.00"),
                            v.toDouble());
  else if (v.typeId() == QMetaType::Bool) text = v.toBool() ? QStringLiteral("√") : QString();
  else text = v.toString();
  // Every value is escaped, so text from the rows shows as written and adds no markup.
  return Escape(text);
}

QString TReport::Fill(const QString& html, int row, int page, int pages) const {
  QString out;
  for (const Token& t : Tokenize(html)) out += t.field ? Field(t.text, row, page, pages) : t.text;
  return out;
}

QString TReport::BodyHtml() {
  if (!loaded_) return QString();
  // Bands match across lines and in any case; group 1 is the marker's attributes, group 2 the
  // contents up to the first closing marker.
  static const QRegularExpression detailRe(QStringLiteral("<!--\\s*detail\\b([^>]*?)-->(.*?)<!--\\s*/detail\\s*-->"),
                                           QRegularExpression::DotMatchesEverythingOption |
                                               QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression colsRe(QStringLiteral("columns\\s*=\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression widthRe(QStringLiteral("width\\s*=\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
  QString out;
  int pos = 0;
  const int count = rows_ ? rows_->RecordCount() : 0;
  for (auto it = detailRe.globalMatch(body_); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Text between bands is filled with row -1 and page 0, so row expressions, Page and
    // TotalPages# print empty in the body.
    out += Fill(body_.mid(pos, m.capturedStart() - pos), -1, 0, 0);
    // Labels across: "columns=N width=W" (numbers or variables) lays the
    // rows out N to a line, each in a cell W pixels wide.
    const QString attrs = Fill(m.captured(1), -1, 0, 0);
    // A missing columns value reads as 0 and is raised to 1; width 0 means no fixed cell width.
    const int columns = std::clamp(colsRe.match(attrs).captured(1).toInt(), 1, 50);
    const int width = std::clamp(widthRe.match(attrs).captured(1).toInt(), 0, 5000);
    const bool across = columns > 1 || width > 0;
    // The band's fields, cut once, filled per row.
    const Tokens band = Tokenize(m.captured(2));
    if (across) out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
    // Example: 5 rows with columns=2 open a table row at rows 0, 2 and 4 and close it after rows
    // 1, 3 and 4, the last record closing a short line.
    for (int r = 0; r < count; ++r) {
      if (across && r % columns == 0) out += QStringLiteral("<tr>");
      if (across)
        out += width > 0 ? QString("<td valign=\"top\" width=\"%1\">").arg(width) : QStringLiteral("<td valign=\"top\">");
      for (const Token& t : band) out += t.field ? Field(t.text, r, 0, 0) : t.text;
      if (across) out += QStringLiteral("</td>");
      if (across && (r % columns == columns - 1 || r == count - 1)) out += QStringLiteral("</tr>");
    }
    if (across) out += QStringLiteral("</table>");
    pos = m.capturedEnd();
  }
  out += Fill(body_.mid(pos), -1, 0, 0);
  return out;
}

std::unique_ptr<TReport::Prepared> TReport::Prepare() {
  if (!loaded_) {
    // A failed load already holds its message; it is shown again only when ShowErrors is set, and
    // error_ is kept.
    if (error_.isEmpty()) Fail(U("没有载入报表模板。"));
    else if (ShowErrors) msg::Error(error_);
    return nullptr;
  }
  auto P = std::make_unique<Prepared>();
  const QFont font = printfont::Cjk(9);
  auto setup = [&](QTextDocument& d, const QString& html) {
    d.setDocumentMargin(0);
    d.setDefaultFont(font);
    d.documentLayout()->setPaintDevice(LayoutDevice());
    d.setHtml(html);
  };
  const QMarginsF m = page_.marginsMm;
  P->pageWmm = page_.widthMm;
  P->contentW = (page_.widthMm - m.left() - m.right()) * kPxPerMm;
  P->headerTok = Tokenize(header_);
  P->footerTok = Tokenize(footer_);
  // Header and footer are measured once with page 8 of 8 filled in; that height is kept for every
  // page while RenderTo fills each page's own numbers.
  if (!header_.trimmed().isEmpty()) {
    setup(P->header, Fill(header_, -1, 8, 8));
    P->header.setTextWidth(P->contentW);
    P->headerH = std::ceil(P->header.size().height());
  }
  if (!footer_.trimmed().isEmpty()) {
    setup(P->footer, Fill(footer_, -1, 8, 8));
    P->footer.setTextWidth(P->contentW);
    P->footerH = std::ceil(P->footer.size().height());
  }
  setup(P->body, BodyHtml());
  // One page exactly as tall as header, body and footer plus the top and bottom margins.
  if (page_.autoHeight) {
    P->body.setTextWidth(P->contentW);
    P->bodyH = std::ceil(P->body.size().height());
    P->contentH = P->headerH + P->bodyH + P->footerH;
    P->pageHmm = m.top() + m.bottom() + P->contentH / kPxPerMm;
    P->pages = 1;
  } else {
    P->pageHmm = page_.heightMm;
    P->contentH = (page_.heightMm - m.top() - m.bottom()) * kPxPerMm;
    P->bodyH = P->contentH - P->headerH - P->footerH;
    // Under 20 layout pixels for the body means header and footer fill the page.
    if (P->bodyH < 20) {
      Fail(U("报表模板格式错误：%1\n页眉和页脚占满了整页。").arg(QDir::toNativeSeparators(file_)));
      return nullptr;
    }
    // A page size makes QTextDocument break the body into pages of bodyH each, stacked one under
    // another.
    P->body.setPageSize(QSizeF(P->contentW, P->bodyH));
    P->pages = std::max(1, P->body.pageCount());
  }
  return P;
}

namespace {
void PaintPage(QPainter& p, const QMarginsF& mm, QTextDocument& header, QTextDocument& footer,
               QTextDocument& body, double contentW, double headerH, double footerH, double bodyH,
               double contentH, bool autoHeight, int page) {
  p.save();
  p.translate(mm.left() * kPxPerMm, mm.top() * kPxPerMm);
  if (headerH > 0) header.drawContents(&p, QRectF(0, 0, contentW, headerH));
  p.save();
  // Body page i starts at i × bodyH; shifting up by that and clipping to one bodyH slice draws
  // only that page, just below the header.
  p.translate(0, headerH - page * bodyH);
  body.drawContents(&p, QRectF(0, page * bodyH, contentW, bodyH));
  p.restore();
  if (footerH > 0) {
    // Fixed-height pages put the footer at the bottom of the content area; auto-height pages put
    // it right under the body.
    p.translate(0, autoHeight ? headerH + bodyH : contentH - footerH);
    footer.drawContents(&p, QRectF(0, 0, contentW, footerH));
  }
  p.restore();
}
}  // namespace

bool TReport::RenderTo(QPagedPaintDevice* dev, QPrinter* printer) {
  std::unique_ptr<Prepared> P = Prepare();
  if (!P) return false;
  // Exact millimetres and always portrait, since landscape was already applied by swapping width
  // and height.
  const QPageSize size(QSizeF(P->pageWmm, P->pageHmm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  // Full page means the printer adds no margins of its own; PaintPage places the template's
  // margins.
  if (printer) printer->setFullPage(true);
  dev->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  QPainter p;
  if (!p.begin(dev)) {
    const bool pdf = printer && printer->outputFormat() == QPrinter::PdfFormat;
    return Fail(pdf ? U("无法写入文件：") + QDir::toNativeSeparators(printer->outputFileName()) : U("打印出错！"));
  }
  // Layout is in 96 dpi pixels; scaling by the device dpi over 96 maps it, e.g. 1200 dpi gives
  // 12.5.
  const double scale = dev->logicalDpiX() / 96.0;
  p.scale(scale, scale);
  const QString headerSrc = header_, footerSrc = footer_;
  for (int i = 0; i < P->pages; ++i) {
    if (i > 0 && !dev->newPage()) {
      p.end();
      return Fail(U("打印出错！"));
    }
    // Header and footer are refilled per page with its 1-based number and the page total, within
    // the height Prepare measured.
    if (P->headerH > 0) P->header.setHtml(Fill(headerSrc, -1, i + 1, P->pages));
    if (P->footerH > 0) P->footer.setHtml(Fill(footerSrc, -1, i + 1, P->pages));
    PaintPage(p, page_.marginsMm, P->header, P->footer, P->body, P->contentW, P->headerH, P->footerH,
              P->bodyH, P->contentH, page_.autoHeight, i);
  }
  if (!p.end()) return Fail(U("打印出错！"));
  return true;
}

int TReport::PageCount() {
  std::unique_ptr<Prepared> P = Prepare();
  return P ? P->pages : 0;
}

QSizeF TReport::PageSizeMm() {
  std::unique_ptr<Prepared> P = Prepare();
  return P ? QSizeF(P->pageWmm, P->pageHmm) : QSizeF();
}

QImage TReport::RenderPage(int page, double dpi) {
  std::unique_ptr<Prepared> P = Prepare();
  // page counts from 0; an out-of-range page or a failed Prepare gives a null image.
  if (!P || page < 0 || page >= P->pages) return QImage();
  const double pxPerMm = dpi / 25.4;
  // At 96 dpi an A4 page, 210 by 297 mm, becomes 794 by 1123 pixels.
  QImage img(qRound(P->pageWmm * pxPerMm), qRound(P->pageHmm * pxPerMm), QImage::Format_RGB32);
  img.setDotsPerMeterX(qRound(dpi / 0.0254));
  img.setDotsPerMeterY(qRound(dpi / 0.0254));
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(dpi / 96.0, dpi / 96.0);
  if (P->headerH > 0) P->header.setHtml(Fill(header_, -1, page + 1, P->pages));
  if (P->footerH > 0) P->footer.setHtml(Fill(footer_, -1, page + 1, P->pages));
  PaintPage(p, page_.marginsMm, P->header, P->footer, P->body, P->contentW, P->headerH, P->footerH,
            P->bodyH, P->contentH, page_.autoHeight, page);
  return img;
}

bool TReport::Preview(QWidget* parent) {
  // Prepare runs first so a template error is reported before the dialog opens.
  if (!Prepare()) return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setFullPage(true);
  QPrintPreviewDialog dlg(&printer, parent);
  dlg.setWindowTitle(U("打印预览"));
  bool ok = true;
  // The dialog may ask for the pages more than once; after one failed render ok stays false.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                   [this, &ok](QPrinter* pr) { ok = RenderTo(pr, pr) && ok; });
  dlg.resize(800, 700);
  // Shown through ExecModal so a test hook can act in place of the user.
  ui::ExecModal(&dlg);
  return ok;
}

bool TReport::Print(const QString& printerName) {
  // Without a loaded template Prepare only reports the error and returns null, so this returns
  // false; the other outputs below do the same.
  if (!loaded_) return static_cast<bool>(Prepare());
  const QPrinterInfo info =
      printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
  if (info.isNull())
    return Fail(printerName.isEmpty() ? U("没有可用的打印机。") : U("打印机不存在：") + printerName);
  QPrinter printer(info, QPrinter::HighResolution);
  if (!printer.isValid()) return Fail(U("打印机不可用：") + info.printerName());
  // The job is named after the template file without its last extension.
  printer.setDocName(QFileInfo(file_).completeBaseName());
  return RenderTo(&printer, &printer);
}

bool TReport::PrintOnIndex(int printerIndex) {
  // The index counts into the available printers; out of range gives an empty name and the error
  // below.
  const QString name = report::PrinterByIndex(printerIndex);
  if (name.isEmpty()) {
    if (!loaded_) return static_cast<bool>(Prepare());
    return Fail(U("没有找到设置的打印机，请在系统设置中选择打印机。"));
  }
  return Print(name);
}

bool TReport::ExportPdf(const QString& path) {
  if (!loaded_) return static_cast<bool>(Prepare());
  // Opening the path for writing first makes an unwritable path fail with its own name before any
  // layout; it leaves an empty file there.
  QFile probe(path);
  if (path.isEmpty() || QFileInfo(path).isDir() || !probe.open(QIODevice::WriteOnly))
    return Fail(U("无法写入文件：") + QDir::toNativeSeparators(path));
  probe.close();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setDocName(QFileInfo(file_).completeBaseName());
  return RenderTo(&printer, &printer);
}

bool TReport::ExportPdf(QByteArray* pdf) {
  if (!loaded_) return static_cast<bool>(Prepare());
  pdf->clear();
  // The PDF goes into the caller's array; with no printer passed, a failure to begin painting
  // reports the general print error.
  QBuffer buf(pdf);
  buf.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buf);
  writer.setCreator(QFileInfo(file_).completeBaseName());
  writer.setTitle(QFileInfo(file_).completeBaseName());
  return RenderTo(&writer, nullptr);
}

namespace report {

QString ReportPath(const QString& name) { return app::AppPath() + "report/" + name + ".html"; }

QString ReceiptTemplate(int smallStyle) {
  static const char* const names[] = {"Pos581", "Pos582", "Pos761", "Pos762"};
  // Styles 0 to 3 pick one of the four names; any other value gives an empty name.
  if (smallStyle < 0 || smallStyle > 3) return QString();
  return QString::fromLatin1(names[smallStyle]);
}

QString PrinterByIndex(int index) {
  const QStringList names = QPrinterInfo::availablePrinterNames();
  return index >= 0 && index < names.size() ? names[index] : QString();
}

QString SlashLines(const QString& s) {
  QString out = s;
  // Each slash becomes CR LF, which Escape turns into one line break if the text is printed
  // through a field.
  out.replace('/', "\r\n");
  return out;
}

}  // namespace report
