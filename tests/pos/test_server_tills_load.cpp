// Four tills, each a process of its own, posting at once on one server
// database: afterwards every total must agree with the documents the tills
// reported, and no till may have met a message or a database error.
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>

#include "checkout_post.h"
#include "define_fun.h"
#include "rpt_sum.h"
#include "sys_set.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
qint64 Units(const QVariant& v) { return Money::FromVariant(v).Units(); }

// What one till reported (see tests/driver/till_worker.cpp).
struct TDoc {
  QString code, client;
  int points = 0;
  qint64 amount = 0, fill = 0;
  QStringList lines, pays;  // "goods:count:money", "pmid:money"
};
struct TTillLog {
  int exitCode = -1;
  QStringList problems;  // "msg ...", "error ...", or no "done"
  int retries = 0;
  QVector<TDoc> docs;
  QVector<QPair<QString, qint64>> fills;
  QMap<QString, int> holds;            // tag -> lines
  QVector<QPair<QString, QString>> takes;  // code, tag
  QStringList misses, refusals;
};

TTillLog ReadTillLog(const QString& path) {
  TTillLog t;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    t.problems << "no log " + path;
    return t;
  }
  bool done = false;
  for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList w = line.split(' ');
    const QString& kind = w[0];
    if (kind == "doc" && w.size() == 8) {
      t.docs.push_back({w[1], w[2], w[3].toInt(), w[4].toLongLong(), w[7].toLongLong(), w[5].split(','),
                        w[6] == "-" ? QStringList() : w[6].split(',')});
    } else if (kind == "fill" && w.size() == 3) {
      t.fills.push_back({w[1], w[2].toLongLong()});
    } else if (kind == "hold" && w.size() == 4) {
      t.holds[w[2]] = w[3].toInt();
    } else if (kind == "take" && w.size() == 3) {
      t.takes.push_back({w[1], w[2]});
    } else if (kind == "miss" && w.size() == 2) {
      t.misses << w[1];
    } else if (kind == "refused") {
      t.refusals << line.mid(8);
    } else if (kind == "retries") {
      t.retries = w[1].toInt();
    } else if (kind == "done") {
      done = true;
    } else {
      t.problems << line;
    }
  }
  if (!done) t.problems << "the till did not finish";
  return t;
}

// A query's rows as "a|b|c" texts; money columns given by index as units.
QStringList Rows(const QString& sql, QSet<int> moneyCols = {}) {
  QStringList out;
  for (PResultSet rs = DM().RunSql(sql); rs && !rs->Eof(); rs->Next()) {
    QStringList f;
    for (int c = 0; c < rs->FieldCount(); ++c) {
      const QVariant v = rs->Value(rs->RecNo(), c);
      f << (moneyCols.contains(c) ? QString::number(Units(v)) : v.toString());
    }
    out << f.join('|');
  }
  return out;
}
}  // namespace

class ServerTillsLoadTest : public TaviDemoTest {
 protected:
  // Runs a till process per argument list (GOODS MEMBERS [OPER [cross]]) at
  // once on the shop's database and reads their logs when all have ended.
  QVector<TTillLog> RunTills(const QVector<QStringList>& args, int seed, int ops) {
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int t = 0; t < args.size(); ++t) {
      auto p = std::make_unique<QProcess>();
      p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      p->start(QString::fromUtf8(TAVI_BIN_DIR) + "/tavi-till-worker",
               QStringList{Home(), QString::number(t), QString::number(seed), QString::number(ops),
                           Home() + QString("till%1.log").arg(t)} + args[t]);
      procs.push_back(std::move(p));
    }
    QVector<TTillLog> tills;
    for (int t = 0; t < args.size(); ++t) {
      const bool ended = procs[t]->waitForFinished(180000);
      if (!ended) procs[t]->kill();
      tills.push_back(ReadTillLog(Home() + QString("till%1.log").arg(t)));
      if (ended && procs[t]->exitStatus() == QProcess::NormalExit) tills.back().exitCode = procs[t]->exitCode();
    }
    return tills;
  }

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TAVI_PG_HOST")) GTEST_SKIP() << "no test server (TAVI_PG_HOST is not set)";
    // Once per test run is enough: in the server run (pos.OnServer), where
    // the shop's Setup.ini names its database on the server.
    if (!fixture::OnServer()) GTEST_SKIP() << "runs in the server run of the tests (TAVI_TEST_ENGINE=postgresql)";
    TaviDemoTest::SetUp();
  }
};

TEST_F(ServerTillsLoadTest, FourTillsAtOnceKeepEveryTotalOfTheDocuments) {
  ASSERT_TRUE(DM().IsServer());
  // Points of one per 10 from the first sale on; no selling below zero.
  SysSet().FbConsumptionPoints = true;
  SysSet().FbBirthdayDouble = false;
  SysSet().FOneNMoney = 10;
  SysSet().FBeginMoney = 0;
  SysSet().FbZearSale = false;
  ASSERT_TRUE(SysSet().SaveSet());
  // Few goods and members so that the tills meet: the last goods runs out,
  // one member starts without stored value.
  const QStringList goods = Rows("select GoodsID from GoodsDetailInfo order by GoodsID limit 4");
  const QStringList members{"1001", "1003", "1006"};
  for (int i = 0; i < goods.size(); ++i)
    DM().Exec("update GoodsDetailInfo set CurStorageCount=:n where GoodsID=:g", {i == 3 ? 60 : 300, goods[i]});
  DM().Exec("update ClientInfo set Balance=100 where ClientID='1001'");
  DM().Exec("update ClientInfo set Balance=40 where ClientID='1003'");
  DM().Exec("update ClientInfo set Balance=0 where ClientID='1006'");
  const QString walkIn = GetDefaultClientID();

  // What there was before.
  const QStringList oldDocList = Rows("select Transcode from TransInfo");
  const QSet<QString> oldDocs(oldDocList.begin(), oldDocList.end());
  ASSERT_EQ(Rows("select Transcode from GuaDanInfo"), QStringList());  // no bill held yet
  QMap<QString, qint64> stock, balance, points, fillRows;
  for (const QString& r : Rows("select GoodsID,CurStorageCount from GoodsDetailInfo")) stock[r.section('|', 0, 0)] = r.section('|', 1).toLongLong();
  for (const QString& r : Rows("select ClientID,Balance,Integral from ClientInfo", {1})) {
    balance[r.section('|', 0, 0)] = r.section('|', 1, 1).toLongLong();
    points[r.section('|', 0, 0)] = r.section('|', 2, 2).toLongLong();
  }
  for (const QString& r : Rows("select ClientID,count(*) from ClientFillLog group by ClientID"))
    fillRows[r.section('|', 0, 0)] = r.section('|', 1).toLongLong();

  // Four tills at once, a fixed mix each.
  constexpr int kTills = 4, kOps = 100, kSeed = 24;
  QElapsedTimer clock;
  clock.start();
  QVector<QStringList> args;
  for (int t = 0; t < kTills; ++t) args.push_back({goods.join(','), members.join(',')});
  const QVector<TTillLog> tills = RunTills(args, kSeed, kOps);
  const qint64 ms = clock.elapsed();

  // Each till ended well: no message, no database error reached it.
  int retries = 0, docCount = 0, holdCount = 0;
  QMap<QString, int> refusals;
  for (int t = 0; t < kTills; ++t) {
    EXPECT_EQ(tills[t].exitCode, 0) << "till " << t;
    EXPECT_EQ(tills[t].problems, QStringList()) << "till " << t << ": " << tills[t].problems.join(" / ").toStdString();
    retries += tills[t].retries;
    docCount += tills[t].docs.size();
    holdCount += tills[t].holds.size();
    for (const QString& r : tills[t].refusals) ++refusals[r];
  }
  std::printf("[ tills    ] %d tills x %d operations in %lld ms: %d documents, %d held bills, %d postings run again\n",
              kTills, kOps, static_cast<long long>(ms), docCount, holdCount, retries);
  for (auto it = refusals.begin(); it != refusals.end(); ++it)
    std::printf("[ tills    ] refused %d x %s\n", it.value(), it.key().toUtf8().constData());
  // The only refusals a race may cause: the stored value or the stock spent by another till.
  for (const QString& r : refusals.keys())
    EXPECT_TRUE(r == TPayBook::Message(TPayBook::BalanceShort, QString(), false) || r.endsWith(U("库存不足，停止销售！"))) << r.toStdString();

  // Documents: every reported one exactly once, with its lines and payments
  // and the points of its amount; nothing else was posted.
  QMap<QString, TDoc> docs;
  for (const TTillLog& t : tills)
    for (const TDoc& d : t.docs) {
      EXPECT_FALSE(docs.contains(d.code)) << "number used twice: " << d.code.toStdString();
      docs[d.code] = d;
    }
  QMap<QString, QString> heads;  // code -> "client|points|amount"
  for (const QString& r : Rows("select Transcode,CSID,CIntegral,TransMoney from TransInfo", {3}))
    if (!oldDocs.contains(r.section('|', 0, 0))) heads[r.section('|', 0, 0)] = r.section('|', 1);
  EXPECT_EQ(QStringList(heads.keys()), QStringList(docs.keys()));
  QMap<QString, QStringList> lines, pays;
  for (const QString& r : Rows("select TransCode,GoodsID,num,nmoney from TransDetail", {3}))
    lines[r.section('|', 0, 0)] << r.section('|', 1).replace('|', ':');
  for (const QString& r : Rows("select transcode,paymode,paymoney from trans_money_list", {2}))
    pays[r.section('|', 0, 0)] << r.section('|', 1).replace('|', ':');
  QMap<QString, qint64> sold, stored, filled, earned;
  QMap<QString, int> fillCount;
  for (const TDoc& d : docs) {
    const int expectPoints = d.client == walkIn ? 0 : CalcPoints(Money::FromUnits(d.amount), 10);
    EXPECT_EQ(d.points, expectPoints) << d.code.toStdString();
    EXPECT_EQ(heads.value(d.code), QString("%1|%2|%3").arg(d.client).arg(d.points).arg(d.amount)) << d.code.toStdString();
    QStringList want = d.lines, got = lines.value(d.code);
    want.sort();
    got.sort();
    EXPECT_EQ(got, want) << d.code.toStdString();
    want = d.pays;
    got = pays.value(d.code);
    want.sort();
    got.sort();
    EXPECT_EQ(got, want) << d.code.toStdString();
    for (const QString& l : d.lines) sold[l.section(':', 0, 0)] += l.section(':', 1, 1).toLongLong();
    for (const QString& p : d.pays)
      if (p.startsWith(kStoredValuePmid)) stored[d.client] += p.section(':', 1).toLongLong();
    filled[d.client] += d.fill;
    if (d.fill != 0) ++fillCount[d.client];
    earned[d.client] += d.points;
  }
  for (const TTillLog& t : tills)
    for (const auto& f : t.fills) {
      filled[f.first] += f.second;
      ++fillCount[f.first];
    }

  // Stock = start - sold + returned; balance = start + top-ups and change
  // put on the card - stored-value payments; points = start + the documents'.
  for (const QString& r : Rows("select GoodsID,CurStorageCount from GoodsDetailInfo")) {
    const QString g = r.section('|', 0, 0);
    const qint64 now = r.section('|', 1).toLongLong();
    EXPECT_EQ(now, stock[g] - sold[g]) << "stock of " << g.toStdString();
    EXPECT_GE(now, 0) << "stock of " << g.toStdString();
  }
  for (const QString& r : Rows("select ClientID,Balance,Integral from ClientInfo", {1})) {
    const QString c = r.section('|', 0, 0);
    const qint64 bal = r.section('|', 1, 1).toLongLong();
    EXPECT_EQ(bal, balance[c] + filled[c] - stored[c]) << "balance of " << c.toStdString();
    EXPECT_GE(bal, 0) << "balance of " << c.toStdString();
    EXPECT_EQ(r.section('|', 2, 2).toLongLong(), points[c] + earned[c]) << "points of " << c.toStdString();
  }
  for (const QString& r : Rows("select ClientID,count(*) from ClientFillLog group by ClientID")) {
    const QString c = r.section('|', 0, 0);
    EXPECT_EQ(r.section('|', 1).toLongLong(), fillRows[c] + fillCount[c]) << "stored-value log of " << c.toStdString();
  }

  // Held bills (told apart by the tag in their lines: a number is free
  // again once its bill is taken back): each taken back at most once, a till
  // that missed one lost it to another; the others still held whole.
  QMap<QString, int> held, taken;  // by tag
  QSet<QString> takenCodes;
  for (const TTillLog& t : tills) {
    for (auto it = t.holds.begin(); it != t.holds.end(); ++it) held[it.key()] = it.value();
    for (const auto& [code, tag] : t.takes) {
      ++taken[tag];
      takenCodes << code;
    }
  }
  for (auto it = taken.begin(); it != taken.end(); ++it) {
    EXPECT_EQ(it.value(), 1) << "taken back more than once: " << it.key().toStdString();
    EXPECT_TRUE(held.contains(it.key())) << it.key().toStdString();
  }
  for (const TTillLog& t : tills)
    for (const QString& c : t.misses) EXPECT_TRUE(takenCodes.contains(c)) << "missed but taken by none: " << c.toStdString();
  QStringList stillHeld, heldNow;
  for (auto it = held.begin(); it != held.end(); ++it)
    if (!taken.contains(it.key())) stillHeld << it.key() + "|" + QString::number(it.value());
  for (const QString& r : Rows("select min(T2.Remark),count(T2.TransCode) from GuaDanInfo T1 "
                               "left join GuaDanDetail T2 on T2.TransCode=T1.Transcode group by T1.Transcode"))
    heldNow << r;
  stillHeld.sort();
  heldNow.sort();
  EXPECT_EQ(heldNow, stillHeld);
  EXPECT_EQ(Rows("select TransCode from GuaDanDetail where TransCode not in (select Transcode from GuaDanInfo)"),
            QStringList());

  // The report summaries agree with the lines they sum.
  EXPECT_EQ(rptsum::Check(DM()), QStringList());
}

TEST_F(ServerTillsLoadTest, TwoTillsPassingTheSameGoodsTheOtherWayRoundNeverWaitInACircle) {
  // Two operators (numbers that never meet), two clients (rows that never
  // meet): only the goods are shared, listed A,B at one till and B,A at the
  // other. Changing them in one order means no posting ever has to be run again.
  const QStringList goods = Rows("select GoodsID from GoodsDetailInfo order by GoodsID limit 2");
  DM().Exec("update GoodsDetailInfo set CurStorageCount=500 where GoodsID in (:a,:b)", {goods[0], goods[1]});
  const QVector<TTillLog> tills = RunTills({{goods.join(','), GetDefaultClientID(), "001", "cross"},
                                            {goods[1] + "," + goods[0], "1006", "002", "cross"}},
                                           1, 40);
  for (const TTillLog& t : tills) {
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(t.problems, QStringList()) << t.problems.join(" / ").toStdString();
    EXPECT_EQ(t.docs.size(), 40);
    EXPECT_EQ(t.retries, 0);
  }
  for (const QString& g : goods)
    EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {g}), 500 - 80) << g.toStdString();
}
