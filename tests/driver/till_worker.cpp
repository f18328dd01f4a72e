// One till of a load test: opens the shop of HOME (whose Setup.ini names a
// database on a server) as the program does and posts a random mix at the
// counter, fixed by the seed, on a small set of goods and members so that
// several tills running at once meet each other:
//
//   tavi-till-worker HOME TILL SEED OPS OUT GOODS MEMBERS [OPER [cross]]
//
// GOODS and MEMBERS are comma-separated IDs; the walk-in client is added to
// the members. OPER is the operator logged in (000 by default). With "cross"
// every operation is a cash sale of the first two goods to the first member,
// in the order of the goods list (another till may pass them the other way). Every operation that completed is written to OUT, one a line
// (amounts in units of 1/10000):
//   doc CODE CLIENT POINTS AMOUNT LINES PAYS FILL   a sale or a return posted
//       LINES: goods:count:money,...   PAYS: pmid:money,...  (or "-")
//   fill CLIENT MONEY                            a top-up of stored value
//   hold CODE TAG LINECOUNT                      a bill held, TAG in its lines' remark
//   take CODE TAG                                a held bill taken back ("-": no tag)
//   miss CODE                                    another till took it first
// (a held bill's number is free again once it is taken back, so the tag
// tells the bills apart).
//   refused TEXT                                 a posting the shop's rules refused
// and at the end "retries N" (postings run again) and "done". Anything the
// program shows ("msg TEXT") or a database error that reached the till
// ("error TEXT") ends the run with exit status 1.
#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <random>

#include "app_env.h"
#include "card_post.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "dm.h"
#include "hang_bill_ops.h"
#include "msg.h"
#include "open_shop.h"
#include "sys_set.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
const char* const kCashPmid = "PM001";

struct Till {
  QTextStream out;
  int id = 0, held = 0;
  std::mt19937 rng;
  QStringList goods, members;  // members: the walk-in client first
  QString walkIn;
  QVector<TPosPostIn> sales;   // this till's sales not returned yet
  bool cross = false;

  explicit Till(QFile* f, unsigned seed) : out(f), rng(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool Chance(int percent) { return Pick(100) < percent; }
  void Write(const QString& line) {
    out << line << '\n';
    out.flush();
  }

  // A goods' price at this shop's test counter: fixed per goods.
  Money Price(const QString& g) const { return Money::FromInt(30 + 20 * goods.indexOf(g)); }

  QVector<TPosLine> RandomLines() {
    QStringList left = goods;
    QVector<TPosLine> lines;
    for (int n = 1 + Pick(3); n > 0 && !left.isEmpty(); --n) {
      TPosLine l;
      l.GoodsID = left.takeAt(Pick(static_cast<int>(left.size())));
      l.GoodsName = l.GoodsID;
      l.SalePrice = l.RPrice = Price(l.GoodsID);
      l.ICount = 1 + Pick(2);
      l.TotalMoney = l.RPrice * l.ICount;
      lines.push_back(l);
    }
    return lines;
  }

  static Money Sum(const QVector<TPosLine>& lines) {
    Money m;
    for (const TPosLine& l : lines) m += l.TotalMoney;
    return m;
  }

  // Posts and records a bill; a refusal is recorded, anything else ends the run.
  bool Post(const TPosPostIn& in) {
    const TPosPostResult r = PostPosBill(in);
    if (r.Refused) {
      Write("refused " + r.Error);
      return false;
    }
    if (!r.Ok) throw EDbError(r.Error);
    QStringList lines, pays;
    for (const TPosLine& l : in.Lines)
      lines << QString("%1:%2:%3").arg(l.GoodsID).arg(l.ICount).arg(l.TotalMoney.Units());
    for (const TPayLine& p : in.Pays) pays << QString("%1:%2").arg(p.PMID).arg(p.PayMoney.Units());
    Write(QString("doc %1 %2 %3 %4 %5 %6 %7")
              .arg(r.TransCode, in.ClientID)
              .arg(r.Points)
              .arg(in.TransMoney.Units())
              .arg(lines.join(','), pays.isEmpty() ? "-" : pays.join(','))
              .arg(r.Fill.Units()));
    return true;
  }

  // A counter sale: the walk-in client pays cash; a member pays with stored
  // value as far as the balance the counter shows reaches, or hands over more
  // cash and has the change put onto the card.
  void Sale(const QString& client, QVector<TPosLine> lines) {
    TPosPostIn in;
    in.ClientID = client;
    in.TransCode = GetTransCode("XS", QDate::currentDate());
    in.Lines = lines;
    in.TransMoney = Sum(lines);
    in.Tendered = in.TransMoney;
    Money cash = in.TransMoney;
    if (client != walkIn) {
      const Money balance = Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID=:c", {client}));
      if (balance > Money() && Chance(60)) {
        const Money stored = balance < in.TransMoney ? balance : in.TransMoney;
        in.Pays.push_back({kStoredValuePmid, U("预付款"), stored});
        cash -= stored;
      } else if (Chance(40)) {
        in.Tendered += Money::FromInt(1 + Pick(20));
        in.ChangeToPrepaid = true;
      }
    }
    if (!cash.IsZero()) in.Pays.push_back({kCashPmid, U("现金"), cash});
    if (Post(in)) sales.push_back(in);
  }

  // Returns one of this till's earlier sales whole, paid back the way it was paid.
  void Return() {
    if (sales.isEmpty()) return;
    const TPosPostIn sale = sales.takeAt(Pick(static_cast<int>(sales.size())));
    TPosPostIn in;
    in.ClientID = sale.ClientID;
    in.IsReturn = true;
    in.TransCode = GetTransCode("XT", QDate::currentDate());
    for (TPosLine l : sale.Lines) {
      l.ICount = -l.ICount;
      l.TotalMoney = -l.TotalMoney;
      in.Lines.push_back(l);
    }
    in.TransMoney = -sale.TransMoney;
    in.Tendered = in.TransMoney;
    for (const TPayLine& p : sale.Pays) in.Pays.push_back({p.PMID, p.PayMode, -p.PayMoney});
    Post(in);
  }

  void TopUp(const QString& client) {
    const Money amount = Money::FromInt(10 * (1 + Pick(10)));
    const cards::TFillResult r = cards::FillClientMoney(client, amount, U("压力测试"));
    if (!r.Error.isEmpty()) throw EDbError(r.Error);
    Write(QString("fill %1 %2").arg(client).arg(amount.Units()));
  }

  void Hold(const QString& client) {
    QVector<hang::THangLine> lines;
    const QString tag = QString("t%1h%2").arg(id).arg(++held);
    for (const TPosLine& l : RandomLines()) {
      hang::THangLine h;
      h.GoodsID = h.GoodsName = l.GoodsID;
      h.TagPrice = h.GoodsPrice = h.RePrice = l.RPrice;
      h.Num = l.ICount;
      h.NMoney = l.TotalMoney;
      h.Remark = tag;
      lines.push_back(h);
    }
    const QString code = hang::HoldBill(client, lines);
    Write(QString("hold %1 %2 %3").arg(code, tag).arg(lines.size()));
  }

  // Takes back the oldest held bill (the one every till reaches for) and
  // sells it for cash.
  void TakeBack() {
    PResultSet list = hang::HeldBillList();
    if (!list) return;
    list->MoveTo(list->RecordCount() - 1);
    const QString code = list->Str("Transcode");
    hang::THangBill bill;
    if (!hang::TakeBackBill(code, &bill)) {
      Write("miss " + code);
      return;
    }
    const QString tag = bill.Lines.isEmpty() ? QString() : bill.Lines[0].Remark;
    Write("take " + code + " " + (tag.isEmpty() ? "-" : tag));
    QVector<TPosLine> lines;
    for (const hang::THangLine& h : bill.Lines) {
      TPosLine l;
      l.GoodsID = l.GoodsName = h.GoodsID;
      l.SalePrice = l.RPrice = h.RePrice;
      l.ICount = h.Num;
      l.TotalMoney = h.NMoney;
      lines.push_back(l);
    }
    TPosPostIn in;
    in.ClientID = bill.CSID;
    in.TransCode = GetTransCode("XS", QDate::currentDate());
    in.Lines = lines;
    in.TransMoney = in.Tendered = Sum(lines);
    in.Pays = {{kCashPmid, U("现金"), in.TransMoney}};
    if (Post(in)) sales.push_back(in);
  }

  void RunOne() {
    if (cross) {
      QVector<TPosLine> lines;
      for (const QString& g : goods.mid(0, 2)) {
        TPosLine l;
        l.GoodsID = l.GoodsName = g;
        l.SalePrice = l.RPrice = l.TotalMoney = Price(g);
        lines.push_back(l);
      }
      TPosPostIn in;
      in.ClientID = members[1];
      in.TransCode = GetTransCode("XS", QDate::currentDate());
      in.Lines = lines;
      in.TransMoney = in.Tendered = Sum(lines);
      in.Pays = {{kCashPmid, U("现金"), in.TransMoney}};
      Post(in);
      return;
    }
    const QString client = members[Pick(static_cast<int>(members.size()))];
    const QString member = members[1 + Pick(static_cast<int>(members.size()) - 1)];
    const int r = Pick(100);
    if (r < 45) Sale(client, RandomLines());
    else if (r < 58) Return();
    else if (r < 72) TopUp(member);
    else if (r < 86) Hold(client);
    else TakeBack();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s HOME TILL SEED OPS OUT GOODS MEMBERS\n", argv[0]);
    return 2;
  }
  const QStringList a = qapp.arguments();
  QFile file(a[5]);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 2;
  Till till(&file, a[3].toUInt() * 1000 + a[2].toUInt());
  till.id = a[2].toInt();
  bool shown = false;
  msg::SetHandler([&](const msg::Message& m) {
    till.Write("msg " + m.text);
    shown = true;
    return true;
  });

  QString home = a[1];
  if (!home.endsWith('/')) home += '/';
  qputenv("TAVISALE_HOME", home.toUtf8());
  app::SetAppPath(home);
  ResetSysSet(app::AppPath());
  if (!ConnectDatabase()) return 1;
  SysSet().LoadSet();
  app::CurOperID = a.size() > 8 ? a[8] : QString("000");
  app::CurOperName = U("系统管理员");

  try {
    till.walkIn = GetDefaultClientID();
    till.goods = a[6].split(',');
    till.members = QStringList{till.walkIn} + a[7].split(',');
    till.cross = a.size() > 9 && a[9] == "cross";
    for (int n = a[4].toInt(); n > 0 && !shown; --n) till.RunOne();
  } catch (const EDbError& e) {
    till.Write("error " + e.Text());
    return 1;
  }
  till.Write(QString("retries %1").arg(TDM::RetryCount()));
  if (shown) return 1;
  till.Write("done");
  return 0;
}
