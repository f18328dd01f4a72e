// Importing a goods workbook: 100,000 variant rows of 8,000 styles (an
// .xlsx with shared strings, as spreadsheet programs save it) into a new
// shop. Printed: reading the file, the preview (every row checked against
// the shop), the import (checked again and written in one transaction),
// each beside the floor: the same rows inserted by the same statements
// (every write the import ran, with its values, recorded through the data
// module's trace) stepped through raw SQLCipher in one transaction on a
// copy of the same new shop, without the checks. The import runs in a
// process of its own, whose peak memory is read from /proc.
// Goals: preview < 10 s, import < 30 s, memory < 500 MB.
//
//   bench_import [rows=100000] [styles=8000]
//
// On the build machine (two cores shared with other work), 100,000 rows:
//   reading the workbook                1.9 s
//   preview (read + check)              3.4 s
//   import (read + check + write)       9.5 s   (Import() 7.5 s, the floor 5.8 s: 1.3x)
//   peak memory                         328 MB  (the file read 124 MB, its verdicts 95 MB,
//                                                checked again beside them 110 MB)
//   then the opening stock of the 100,000 variants: 4.1 s
// Written a row a statement, as the editors write, the same import took
// about ten times as long (10,000 rows: 7.4 s, its floor 8.0 s): on the file
// every statement that fires triggers first copies each page it touches
// aside, encrypted, and the search index's pieces touch dozens.
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <xlsxwriter.h>

#include "app_env.h"
#include "bench_util.h"
#include "dm.h"
#include "import_post.h"
#include "msg.h"
#include "newdb.h"
#include "sheet_read.h"
#include "sys_set.h"

namespace {
using bench::Clock;
using bench::Ms;
using bench::StatusKb;

QString U(const char* s) { return QString::fromUtf8(s); }

const char* const kColors[] = {"黑色", "白色", "红色", "蓝色", "灰色"};
const char* const kSizes[] = {"S", "M", "L"};

// The workbook: a header and `rows` variants of `styles` styles, every style
// with its data on each of its rows, its variants 5 colours x 3 sizes.
void WriteBook(const QString& path, int rows, int styles) {
  lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  const char* head[] = {"款号", "商品名称", "商品类别", "品牌", "单位", "吊牌价", "进价", "售价1", "售价2",
                        "颜色", "尺码", "商品编码", "对应条码", "库存上限", "库存下限"};
  for (int c = 0; c < 15; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), head[c], nullptr);
  const char* cats[] = {"T恤", "衬衫", "外套"};
  const char* brands[] = {"朔嘉", "优品"};
  int r = 1;
  for (int s = 0; s < styles; ++s) {
    const int n = rows / styles + (s < rows % styles ? 1 : 0);
    const QByteArray sid = QString("B%1").arg(s, 5, 10, QChar('0')).toUtf8();
    const QByteArray name = U("春季新款服装%1号").arg(s).toUtf8();
    for (int v = 0; v < n; ++v, ++r) {
      const QByteArray code = (QString::fromUtf8(sid) + QString("%1").arg(v, 2, 10, QChar('0'))).toUtf8();
      const QByteArray barcode = QString("69%1").arg(static_cast<qlonglong>(s) * 100 + v, 11, 10, QChar('0')).toUtf8();
      worksheet_write_string(ws, r, 0, sid.constData(), nullptr);
      worksheet_write_string(ws, r, 1, name.constData(), nullptr);
      worksheet_write_string(ws, r, 2, cats[s % 3], nullptr);
      worksheet_write_string(ws, r, 3, brands[s % 2], nullptr);
      worksheet_write_string(ws, r, 4, "件", nullptr);
      worksheet_write_number(ws, r, 5, 99 + s % 400, nullptr);
      worksheet_write_number(ws, r, 6, 40 + s % 100, nullptr);
      worksheet_write_number(ws, r, 7, 89 + s % 400, nullptr);
      worksheet_write_number(ws, r, 8, 79 + s % 400, nullptr);
      worksheet_write_string(ws, r, 9, kColors[v % 5], nullptr);
      worksheet_write_string(ws, r, 10, kSizes[(v / 5) % 3], nullptr);
      worksheet_write_string(ws, r, 11, code.constData(), nullptr);
      worksheet_write_string(ws, r, 12, barcode.constData(), nullptr);
      worksheet_write_number(ws, r, 13, 30, nullptr);
      worksheet_write_number(ws, r, 14, 2, nullptr);
    }
  }
  workbook_close(wb);
}

// A new shop with the demo's categories, brands, colours and sizes and no goods.
bool MakeShop(const QString& home) {
  QString err;
  const QString db = home + "/data/tavidb.db";
  if (!newdb::CreateDatabase(db, TSysSetCls::kDefaultDbPassword, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return false;
  }
  TDM dm;
  if (!dm.Open(db, TSysSetCls::kDefaultDbPassword, &err)) return false;
  newdb::FillDemo(dm);
  TTransGuard tr(dm);
  for (const char* t : {"transdetail", "transinfo", "trans_money_list", "GoodsDetailInfo", "GoodsInfo", "goodsactionlog"})
    dm.RunSql(QString("delete from %1").arg(t), {}, true);
  tr.Commit();
  dm.Close();
  return true;
}

// The measured part, in a process of its own: read, preview, import; the
// writes recorded for the floor.
int Measure(const QString& home, const QString& book, const QString& trace) {
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  SysSet().LoadSet();
  QString err;
  if (!DM().Open(app::DatabasePath(), SysSet().DbPassword(), &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  app::CurOperID = "000";
  dataimport::TOptions opt;
  opt.kind = dataimport::TKind::Goods;

  auto t0 = Clock::now();
  dataimport::TSheet sheet;
  if (!dataimport::ReadSheet(book, QString(), &sheet, &err)) {
    std::fprintf(stderr, "%s\n", qPrintable(err));
    return 1;
  }
  const double read = Ms(t0);
  const long afterRead = StatusKb("VmRSS");
  t0 = Clock::now();
  const dataimport::TPlan plan = dataimport::Preview(sheet, opt);
  const double preview = Ms(t0);
  const long afterPreview = StatusKb("VmRSS");
  if (plan.added != sheet.rows.size() - 1) {
    std::fprintf(stderr, "preview: %s %s\n", qPrintable(plan.error), qPrintable(dataimport::Summary(plan)));
    return 1;
  }
  // Every write of the import, with its values, for the floor.
  QFile out(trace);
  out.open(QIODevice::WriteOnly);
  QDataStream ds(&out);
  DM().SetTrace([&](const QString& sql, const QVariantList& values, bool execute) {
    if (execute) ds << sql << values;
  });
  t0 = Clock::now();
  const dataimport::TImportResult r = dataimport::Import(sheet, opt);
  const double import = Ms(t0);
  DM().SetTrace({});
  out.close();
  const long peak = StatusKb("VmHWM");
  if (!r.ok) {
    std::fprintf(stderr, "import: %s\n", qPrintable(r.message));
    return 1;
  }
  // Opening stock of every variant imported (one document of as many lines).
  QByteArray csv = "商品编码,数量,成本价\n";
  for (int i = 1; i < sheet.rows.size(); ++i)
    csv += sheet.rows[i].At(11)->text.toUtf8() + "," + QByteArray::number(1 + i % 20) + ",45\n";
  dataimport::TSheet stockSheet;
  dataimport::ReadCsvBytes(csv, &stockSheet, &err);
  opt.kind = dataimport::TKind::Stock;
  t0 = Clock::now();
  const dataimport::TImportResult s = dataimport::Import(stockSheet, opt);
  const double stock = Ms(t0);
  if (!s.ok) {
    std::fprintf(stderr, "stock: %s\n", qPrintable(s.message));
    return 1;
  }
  DM().Close();
  std::printf("%.0f %.0f %.0f %ld %.0f %ld %ld\n", read, preview, import, peak, stock, afterRead, afterPreview);
  return 0;
}

// The recorded writes stepped through raw SQLCipher in one transaction.
double Floor(const QString& db, const QString& trace, qint64* statements) {
  TDM dm;
  QString err;
  if (!dm.Open(db, TSysSetCls::kDefaultDbPassword, &err)) return -1;
  QFile in(trace);
  in.open(QIODevice::ReadOnly);
  QDataStream ds(&in);
  std::vector<std::pair<QString, QVariantList>> writes;
  while (!ds.atEnd()) {
    QString sql;
    QVariantList values;
    ds >> sql >> values;
    writes.emplace_back(sql, values);
  }
  sqlite3* h = dm.Handle();
  QHash<QString, sqlite3_stmt*> cache;
  std::vector<QByteArray> hold;
  const auto t0 = Clock::now();
  sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const auto& [sql, values] : writes) {
    sqlite3_stmt*& st = cache[sql];
    if (!st) {
      int n = 0;
      const QByteArray text = TDM::TranslateSql(sql, &n).toUtf8();
      if (sqlite3_prepare_v2(h, text.constData(), -1, &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(h));
    }
    hold.clear();
    for (int i = 0; i < values.size(); ++i) {
      const QVariant& v = values[i];
      switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
          sqlite3_bind_int64(st, i + 1, v.toLongLong());
          break;
        case QMetaType::Double:
          sqlite3_bind_double(st, i + 1, v.toDouble());
          break;
        default:
          hold.push_back(v.toString().toUtf8());
          sqlite3_bind_text(st, i + 1, hold.back().constData(), hold.back().size(), SQLITE_STATIC);
      }
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
  }
  sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  const double ms = Ms(t0);
  for (sqlite3_stmt* st : cache) sqlite3_finalize(st);
  *statements = static_cast<qint64>(writes.size());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  if (argc == 5 && QString(argv[1]) == "--measure") return Measure(argv[2], argv[3], argv[4]);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int styles = argc > 2 ? std::atoi(argv[2]) : 8000;
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/shop", floorHome = tmp.path() + "/floor";
  const QString book = tmp.path() + "/goods.xlsx", trace = tmp.path() + "/writes.bin";
  if (!MakeShop(home)) return 1;
  QDir().mkpath(floorHome + "/data");
  QFile::copy(home + "/data/tavidb.db", floorHome + "/data/tavidb.db");
  WriteBook(book, rows, styles);
  std::printf("goods workbook: %d rows, %d styles, %.1f MB\n", rows, styles, QFileInfo(book).size() / 1048576.0);

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--measure", home, book, trace});
  child.waitForFinished(-1);
  const QStringList f = QString::fromUtf8(child.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
  if (child.exitCode() != 0 || f.size() != 7) {
    std::fprintf(stderr, "the import failed\n");
    return 1;
  }
  const double read = f[0].toDouble(), preview = f[1].toDouble(), import = f[2].toDouble();
  qint64 statements = 0;
  const double floor = Floor(floorHome + "/data/tavidb.db", trace, &statements);
  std::printf("reading the workbook            %8.0f ms\n", read);
  std::printf("preview (read + check)          %8.0f ms   goal < 10000 ms\n", read + preview);
  std::printf("  the checks alone              %8.0f ms\n", preview);
  std::printf("import (read + check + write)   %8.0f ms   goal < 30000 ms\n", read + import);
  std::printf("  Import() alone                %8.0f ms\n", import);
  std::printf("floor: the %lld writes, raw      %8.0f ms   Import() %.2fx the floor\n",
              static_cast<long long>(statements), floor, floor > 0 ? import / floor : 0.0);
  std::printf("peak memory of the import       %8.0f MB   goal < 500 MB\n", f[3].toDouble() / 1024);
  std::printf("  (the file read: %.0f MB; with the preview's verdicts: %.0f MB; the import checks again\n"
              "   beside the preview, as the window does)\n",
              f[5].toDouble() / 1024, f[6].toDouble() / 1024);
  std::printf("then opening stock of every variant (one document of %d lines): Import() %.0f ms\n", rows,
              f[4].toDouble());
  return 0;
}
