#pragma once
// Goods labels: barcodes drawn by zint (EAN-13 for a valid 13-digit code,
// Code 128 otherwise) and the label sheet printed through the template
// "GoodsBar" of the report folder, several labels across.
#include <QImage>
#include <QString>

class TMemTable;
class TReport;

namespace label {

enum class TBarKind { None, Ean13, Code128 };

// A 13-digit code whose last digit is its check digit.
bool IsValidEan13(const QString& code);
// The symbology a code is printed in: EAN-13 for a valid 13-digit code,
// Code 128 for other printable ASCII codes, none for an empty code or one
// Code 128 cannot carry.
TBarKind BarKindOf(const QString& code);
// The bars of a code, `dots` pixels per module, `height` pixels high, with
// the quiet zones; a null image when the code cannot be drawn.
QImage BarcodeImage(const QString& code, int dots = 3, int height = 120);

// The label layout values of the settings (section "barcode").
struct TLabelLayout {
  int Columns = 2;   // itemcount: labels side by side, 1..10
  int Pitch = 150;   // ItemJianGe: width of a label column in pixels (1/96 in)
};

// The fields of the print list, in their order.
void DefinePrintList(TMemTable* t);
// The rows of the label report: each print-list row `num` times (at least
// once), with the image of its barcode (the variant's barcode, or its goods
// code when it has none) as BarImage, its width on the label as BarWidth and
// the code printed under the bars as BarText.
void BuildLabelRows(const TMemTable& printList, const TLabelLayout& layout, TMemTable* out);
// Loads the label template and binds the rows and the layout values
// (itemcount, ItemJianGe); false (message shown unless `quiet`) when the
// template is missing or broken.
bool PrepareLabelReport(TReport* report, const TMemTable* rows, const TLabelLayout& layout);

}  // namespace label
