// Raw receipts and the open bill:
//   queueing a receipt job (spool file + hand-over) against writing the same
//     spool file alone;
//   laying out and encoding a 50-line bill against GB18030-encoding the same
//     text in one call;
//   a page receipt (58 mm template, 5 lines) rendered to PDF in memory and
//     queued, against rendering the same template to a PDF file;
//   saving the open bill of 1, 10 and 50 lines per change against the same
//     statements (sync mode switch, begin, insert, commit, switch back) in
//     raw SQLCipher on the same file; also when the change is on the disk
//     (the background sync of the log) and what a synced commit alone costs.
//
//   bench_receipt
//
// On the build machine (medians):           program    floor     ratio
//   queueing a receipt job                  0.044 ms   0.026 ms  1.65x
//   50-line bill laid out, 32/48 columns    0.34 ms    0.03 ms   ~12x (floor: encoding alone)
//   page receipt rendered and queued        24 ms      20 ms     1.2x
//   saving the open bill, 1/10/50 lines     0.23/0.27/0.55 ms  0.22/0.25/0.54 ms  1.02-1.07x
//     on the disk after about 4 ms (background sync); a synced commit alone 3.5-3.8 ms
// The open bill's commit does not wait for the disk (synchronous NORMAL for
// that transaction): a kill loses nothing, the log is synced in the background.
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app_env.h"
#include "dm.h"
#include "escpos.h"
#include "mem_table.h"
#include "report.h"
#include "msg.h"
#include "newdb.h"
#include "open_bill.h"
#include "raw_receipt.h"
#include "receipt_queue.h"
#include "sys_set.h"
#include "bench_util.h"

namespace {
using bench::Clock;
using bench::Median;
using bench::Ms;
void Report(const char* what, double prog, double floor) {
  std::printf("%-44s program %8.4f ms   floor %8.4f ms   ratio %.2fx\n", what, prog, floor, floor > 0 ? prog / floor : 0);
}

TReceiptData Bill(int lines) {
  TReceiptData r;
  r.Title = QString::fromUtf8("朔嘉服装/欢迎光临");
  r.Footer = QString::fromUtf8("谢谢惠顾，请保管好您的小票");
  r.TransCode = "XS20261213-0001";
  r.Time = "2026-12-13 10:00:00";
  r.Cashier = QString::fromUtf8("系统管理员");
  r.Client = QString::fromUtf8("张三");
  for (int i = 0; i < lines; ++i)
    r.Lines << TReceiptLine{QString::fromUtf8("纯棉圆领短袖T恤衫夏季新款%1号").arg(i), QString::fromUtf8("白色"), "XL", 2,
                            Money::FromDouble(59.5), Money::FromDouble(119), false};
  r.Amount = Money::FromDouble(119.0 * lines);
  r.Paid = r.Amount;
  return r;
}

QVariantMap Line(int i) {
  return {{"GoodsID", QString("A%1-01-02").arg(i)}, {"GoodsName", QString::fromUtf8("纯棉圆领短袖T恤衫")},
          {"StyleID", QString("A%1").arg(i)}, {"ColorName", QString::fromUtf8("白色")}, {"SizeName", "XL"},
          {"Unit", QString::fromUtf8("件")}, {"CostPrice", 30.0}, {"TagPrice", 79.0}, {"SalePrice", 69.0},
          {"Rebate", 0.9}, {"RPrice", 62.1}, {"ICount", 1}, {"TotalMoney", 62.1}, {"Remark", QString()},
          {"IsZengSong", false}, {"CurStorageCount", 12}, {"Integral", 0}};
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  msg::SetHandler([](const msg::Message&) { return true; });
  QTemporaryDir dir;
  const QString home = dir.path() + "/";
  app::SetAppPath(home);
  ResetSysSet(home);

  // 1. Queueing a job (sent to /dev/null by the worker).
  {
    const QByteArray job = BuildReceiptJob(LayoutReceipt(Bill(5), 32), true);
    TReceiptQueue& q = TReceiptQueue::Instance();
    q.SetSpoolDir(home + "spool");
    q.Enqueue("warm", "/dev/null", QString(), job);
    q.WaitIdle(5000);
    std::vector<double> prog, floor;
    for (int i = 0; i < 200; ++i) {
      auto t0 = Clock::now();
      q.Enqueue("XS20261213-0001", "/dev/null", QString(), job);
      prog.push_back(Ms(t0));
      q.WaitIdle(5000);
      // The floor: the same spool file, written and renamed into place.
      t0 = Clock::now();
      QByteArray bytes;
      {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s << quint32(0x52435054) << QString("XS20261213-0001") << QString("/dev/null") << QString() << job;
      }
      const QString f = home + QString("spool/floor%1.rcpt").arg(i);
      QFile out(f + ".part");
      out.open(QIODevice::WriteOnly);
      out.write(bytes);
      out.close();
      QFile::rename(f + ".part", f);
      floor.push_back(Ms(t0));
      QFile::remove(f);
    }
    Report("queueing a receipt job", Median(prog), Median(floor));
    q.Stop();
    q.SetPdfSender([](const QString&, const QByteArray&) { return QString(); });
  }

  // 2. Laying out and encoding a 50-line bill.
  {
    const TReceiptData bill = Bill(50);
    for (int cols : {32, 48}) {
      std::vector<double> prog, floor;
      const QString text = LayoutReceipt(bill, cols).join('\n');
      for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        const QByteArray job = BuildReceiptJob(LayoutReceipt(bill, cols), true);
        prog.push_back(Ms(t0));
        t0 = Clock::now();
        const QByteArray enc = escpos::ToGb18030(text);
        floor.push_back(Ms(t0));
        if (job.size() < enc.size()) std::printf("?");
      }
      Report(cols == 32 ? "50-line bill laid out, 32 columns" : "50-line bill laid out, 48 columns", Median(prog),
             Median(floor));
    }
  }

  // 3. A page receipt (the 58 mm template) rendered to PDF on the counter's
  // thread before the queue prints it, against rendering the same template
  // to a PDF file directly (what printing at the counter used to cost
  // besides the printer itself).
  {
    const QString tpl = QCoreApplication::applicationDirPath() + "/report/Pos581.html";
    TMemTable rows;
    rows.AddField("GoodsName", TFieldType::String);
    rows.AddField("ICount", TFieldType::Integer);
    rows.AddField("RPrice", TFieldType::Currency);
    rows.AddField("TotalMoney", TFieldType::Currency);
    for (int i = 0; i < 5; ++i)
      rows.Append({{"GoodsName", QString::fromUtf8("纯棉圆领短袖T恤衫")}, {"ICount", 2}, {"RPrice", 59.5}, {"TotalMoney", 119.0}});
    const auto vars = [](const QString& n) { return QVariant(n == QString::fromUtf8("销售单号") ? "XS20261213-0001" : "0.00"); };
    std::vector<double> prog, floor;
    for (int i = 0; i < 30; ++i) {
      auto t0 = Clock::now();
      {
        TReport r;
        r.ShowErrors = false;
        r.SetDataSet(&rows);
        r.SetVariables(vars);
        QByteArray pdf;
        if (!r.LoadFromFile(tpl) || !r.ExportPdf(&pdf) || !pdf.startsWith("%PDF")) {
          std::fprintf(stderr, "page receipt: %s\n", qPrintable(r.ErrorText()));
          break;
        }
        TReceiptQueue::Instance().EnqueuePdf("XS20261213-0001", "bench", pdf);
      }
      prog.push_back(Ms(t0));
      TReceiptQueue::Instance().WaitIdle(5000);
      t0 = Clock::now();
      {
        TReport r;
        r.ShowErrors = false;
        r.SetDataSet(&rows);
        r.SetVariables(vars);
        r.LoadFromFile(tpl);
        r.ExportPdf(home + "floor.pdf");
      }
      floor.push_back(Ms(t0));
    }
    Report("page receipt rendered and queued, 5 lines", Median(prog), Median(floor));
    TReceiptQueue::Instance().Stop();
  }

  // 4. Saving the open bill per change.
  {
    const QString path = home + "data/tavidb.db";
    QString err;
    if (!newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err) ||
        !DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
      std::fprintf(stderr, "database: %s\n", qPrintable(err));
      return 1;
    }
    sqlite3* db = DM().Handle();
    sqlite3_stmt* normal = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* full = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA synchronous=NORMAL", -1, &normal, nullptr);
    sqlite3_prepare_v2(db, "begin", -1, &begin, nullptr);
    sqlite3_prepare_v2(db,
                       "insert or replace into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
                       "values(?1,?2,?3,?4,?5,datetime('now','localtime'))",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "commit", -1, &commit, nullptr);
    sqlite3_prepare_v2(db, "PRAGMA synchronous=FULL", -1, &full, nullptr);
    const auto step = [](sqlite3_stmt* st) {
      sqlite3_step(st);
      sqlite3_reset(st);
    };
    for (int n : {1, 10, 50}) {
      TOpenBill b;
      b.TransCode = "XS20261213-0001";
      b.ClientID = "1001";
      for (int i = 0; i < n; ++i) b.Lines << Line(i);
      std::vector<double> prog, floor, disk, synced;
      for (int i = 0; i < 100; ++i) {
        b.Lines[0]["ICount"] = i + 1;  // one change
        auto t0 = Clock::now();
        SaveOpenBill(b, "bench");
        prog.push_back(Ms(t0));
        // Until the background sync has the change on the disk.
        WaitOpenBillSynced(5000);
        disk.push_back(Ms(t0));
        // The floor: the same encoded lines through prepared statements, the same
        // unsynced commit between the two switches of the sync mode.
        t0 = Clock::now();
        const QByteArray json = EncodeOpenBillLines(b.Lines).toUtf8();
        step(normal);
        step(begin);
        sqlite3_bind_text(ins, 1, "bench2", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, "XS20261213-0001", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, "1001", -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 4, 0);
        sqlite3_bind_text(ins, 5, json.constData(), json.size(), SQLITE_STATIC);
        step(ins);
        step(commit);
        step(full);
        floor.push_back(Ms(t0));
        // For comparison: the same change committed with a sync (as postings are).
        t0 = Clock::now();
        step(begin);
        step(ins);
        step(commit);
        synced.push_back(Ms(t0));
      }
      Report(QString("saving the open bill, %1 lines").arg(n).toUtf8().constData(), Median(prog), Median(floor));
      std::printf("%-44s on disk after %.4f ms (background sync); a synced commit alone %.4f ms\n", "",
                  Median(disk), Median(synced));
    }
    for (sqlite3_stmt* st : {normal, begin, ins, commit, full}) sqlite3_finalize(st);
    DM().Close();
  }
  return 0;
}
