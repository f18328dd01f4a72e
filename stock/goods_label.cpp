/*
 * Turns goods codes into barcode images and label rows for the GoodsBar report. BarKindOf picks
 * EAN-13 or Code 128, BarcodeImage has zint encode the code and paints its single row of modules
 * into a monochrome image, and BuildLabelRows repeats each print-list row once per label, with
 * that image embedded as a PNG data URL and cached once per code. PrepareLabelReport then loads
 * the template, binds those rows and answers the template's two layout variables.
 */
#include "goods_label.h"

#include <zint.h>

#include <QBuffer>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "define_fun.h"
#include "mem_table.h"
#include "report.h"

namespace label {

bool IsValidEan13(const QString& code) {
  if (code.size() != 13) return false;
  int sum = 0;
  for (int i = 0; i < 13; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    // Weights alternate 1 and 3 from the first digit; for the digits 4,0,0,6,3,8,1,3,3,3,9,3 the
    // weighted sum is 89, so the check digit must be (10 - 9) % 10 = 1.
    if (i < 12) sum += (code[i].unicode() - '0') * (i % 2 ? 3 : 1);
  }
  return (10 - sum % 10) % 10 == code[12].unicode() - '0';
}

TBarKind BarKindOf(const QString& code) {
  if (code.isEmpty()) return TBarKind::None;
  if (IsValidEan13(code)) return TBarKind::Ean13;
  for (QChar c : code)
    if (c.unicode() < 32 || c.unicode() > 126) return TBarKind::None;
  return TBarKind::Code128;
}

QImage BarcodeImage(const QString& code, int dots, int height) {
  const TBarKind kind = BarKindOf(code);
  if (kind == TBarKind::None) return QImage();
  // The symbol is freed by ZBarcode_Delete on every return path, the encode failure included.
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  if (!sym) return QImage();
  sym->symbology = kind == TBarKind::Ean13 ? BARCODE_EANX : BARCODE_CODE128;
  sym->show_hrt = 0;
  const QByteArray data = code.toLatin1();
  if (ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.constData()), data.size()) >= ZINT_ERROR)
    return QImage();
  // The modules of the one row of bars, drawn at `dots` pixels each between
  // quiet zones of 10 modules (EAN-13 asks 11 on the left, 7 on the right).
  const int quiet = kind == TBarKind::Ean13 ? 11 : 10;
  const int modules = sym->width;
  QImage img((modules + 2 * quiet) * dots, height, QImage::Format_Mono);
  img.setColor(0, qRgb(255, 255, 255));
  img.setColor(1, qRgb(0, 0, 0));
  img.fill(0);
  for (int m = 0; m < modules; ++m) {
    // Bit m of the first encoded row, read from byte m/8 at bit m%8; a set bit is a bar module,
    // painted with colour index 1 (black) over the white fill.
    if (!((sym->encoded_data[0][m >> 3] >> (m & 7)) & 1)) continue;
    for (int x = (quiet + m) * dots; x < (quiet + m + 1) * dots; ++x)
      for (int y = 0; y < height; ++y) img.setPixel(x, y, 1);
  }
  return img;
}

void DefinePrintList(TMemTable* t) {
  t->AddField("StyleID", TFieldType::String, 20);
  t->AddField("goodsname", TFieldType::String, 50);
  t->AddField("colorname", TFieldType::String, 20);
  t->AddField("sizename", TFieldType::String, 20);
  t->AddField("goodsid", TFieldType::String, 30);
  t->AddField("barcode", TFieldType::String, 30);
  t->AddField("saleprice", TFieldType::Currency);
  t->AddField("num", TFieldType::Integer);
  t->AddField("supplier", TFieldType::String, 50);
  t->AddField("jianma", TFieldType::String, 50);
}

void BuildLabelRows(const TMemTable& printList, const TLabelLayout& layout, TMemTable* out) {
  out->ClearFields();
  DefinePrintList(out);
  out->AddField("BarImage", TFieldType::String);
  out->AddField("BarWidth", TFieldType::Integer);
  out->AddField("BarText", TFieldType::String);
  // One image per code, however many labels show it.
  QHash<QString, QPair<QString, int>> images;
  // Room for the bars: the column pitch less 8 pixels, never under 40; the default pitch 150 gives
  // 142.
  const int room = std::max(40, layout.Pitch - 8);
  for (int r = 0; r < printList.RecordCount(); ++r) {
    QString code = printList.Value(r, "barcode").toString().trimmed();
    if (code.isEmpty()) code = printList.Value(r, "goodsid").toString().trimmed();
    auto it = images.find(code);
    if (it == images.end()) {
      const QImage img = BarcodeImage(code);
      QString url;
      int width = 0;
      if (!img.isNull()) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        url = "data:image/png;base64," + QString::fromLatin1(png.toBase64());
        // At most 1.5 pixels a module at 96 dpi, never wider than the column.
        width = std::min(room, img.width() / 3 * 3 / 2);
      }
      // A code that cannot be drawn is cached too, as an empty URL and width 0, so it is tried
      // only once.
      it = images.insert(code, {url, width});
    }
    // A label a piece, for at most what one line holds.
    const int copies = static_cast<int>(std::clamp<qlonglong>(printList.Value(r, "num").toLongLong(), 1, kMaxLineCount));
    QVariantList values;
    for (const char* f : {"StyleID", "goodsname", "colorname", "sizename", "goodsid", "barcode", "saleprice", "num",
                          "supplier", "jianma"})
      values << (printList.HasField(f) ? printList.Value(r, QString::fromLatin1(f)) : QVariant());
    // BarText stays empty when there is no image, so no code is printed under missing bars.
    values << it->first << it->second << (it->first.isEmpty() ? QString() : code);
    for (int c = 0; c < copies; ++c) out->AppendValues(values);
  }
}

bool PrepareLabelReport(TReport* report, const TMemTable* rows, const TLabelLayout& layout) {
  if (!report->LoadFromFile(report::ReportPath("GoodsBar"))) return false;
  report->SetDataSet(rows);
  const TLabelLayout l = layout;
  // The lambda captures a copy of the layout, so the caller's struct need not outlive the report;
  // itemcount is held to 1..10 and ItemJianGe to at least 40.
  report->SetVariables([l](const QString& name) -> QVariant {
    if (name.compare("itemcount", Qt::CaseInsensitive) == 0) return std::clamp(l.Columns, 1, 10);
    if (name.compare("ItemJianGe", Qt::CaseInsensitive) == 0) return std::max(40, l.Pitch);
    return QVariant();
  });
  return true;
}

}  // namespace label
