// Raw receipts and the open bill:
//   queueing a receipt job (spool file + hand-over) against writing the same
//     spool file alone;
//   laying out and encoding a 50-line bill against GB18030-encoding the same
//     text in one call;
//   saving the open bill of 1, 10 and 50 lines per change against the same
//     statement in one raw SQLCipher transaction on the same file.
//
//   bench_receipt
//
// On the build machine (medians):           program    floor     ratio
//   queueing a receipt job                  0.053 ms   0.042 ms  1.27x
//   50-line bill laid out, 32/48 columns    0.21 ms    0.018 ms  ~12x (floor: encoding alone)
//   saving the open bill, 1/10/50 lines     2.9-4.2 ms 2.8-4.1 ms 1.01-1.02x
// The open bill's cost is the commit's fsync (synchronous=FULL, as for
// postings): the same on the raw floor.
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
#include "msg.h"
#include "newdb.h"
#include "open_bill.h"
#include "raw_receipt.h"
#include "receipt_queue.h"
#include "sys_set.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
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

  // 3. Saving the open bill per change.
  {
    const QString path = home + "data/tavidb.db";
    QString err;
    if (!newdb::CreateDatabase(path, TSysSetCls::kDefaultDbPassword, &err) ||
        !DM().Open(path, TSysSetCls::kDefaultDbPassword, &err)) {
      std::fprintf(stderr, "database: %s\n", qPrintable(err));
      return 1;
    }
    sqlite3* db = DM().Handle();
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "begin", -1, &begin, nullptr);
    sqlite3_prepare_v2(db,
                       "insert or replace into PosOpenBill(Station,TransCode,ClientID,IsReturn,Lines,SaveTime) "
                       "values(?1,?2,?3,?4,?5,datetime('now','localtime'))",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "commit", -1, &commit, nullptr);
    for (int n : {1, 10, 50}) {
      TOpenBill b;
      b.TransCode = "XS20261213-0001";
      b.ClientID = "1001";
      for (int i = 0; i < n; ++i) b.Lines << Line(i);
      std::vector<double> prog, floor;
      for (int i = 0; i < 100; ++i) {
        b.Lines[0]["ICount"] = i + 1;  // one change
        auto t0 = Clock::now();
        SaveOpenBill(b, "bench");
        prog.push_back(Ms(t0));
        // The floor: the same JSON through one prepared statement.
        t0 = Clock::now();
        QJsonArray lines;
        for (const QVariantMap& l : b.Lines) lines.append(QJsonObject::fromVariantMap(l));
        const QByteArray json = QJsonDocument(lines).toJson(QJsonDocument::Compact);
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_text(ins, 1, "bench2", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, "XS20261213-0001", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, "1001", -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 4, 0);
        sqlite3_bind_text(ins, 5, json.constData(), json.size(), SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
        sqlite3_step(commit);
        sqlite3_reset(commit);
        floor.push_back(Ms(t0));
      }
      Report(QString("saving the open bill, %1 lines").arg(n).toUtf8().constData(), Median(prog), Median(floor));
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(ins);
    sqlite3_finalize(commit);
    DM().Close();
  }
  return 0;
}
