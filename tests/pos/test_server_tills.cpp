// Two tills posting on one PostgreSQL server at the same moment.
#include <atomic>
#include <thread>

#include "app_env.h"
#include "checkout_post.h"
#include "define_fun.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }
}  // namespace

class ServerTillsTest : public TaviServerDemoTest {
 protected:
  TPosPostIn CashSale(const QString& code, double price) {
    TPosPostIn in;
    in.ClientID = "1004";
    in.TransCode = code;
    TPosLine l;
    l.GoodsID = gid;
    l.GoodsName = "x";
    l.SalePrice = M(price);
    l.RPrice = M(price);
    l.ICount = 1;
    l.TotalMoney = M(price);
    in.Lines = {l};
    in.TransMoney = M(price);
    in.Pays = {{QString("PM001"), U("现金"), M(price)}};
    in.Tendered = M(price);
    return in;
  }
};

TEST_F(ServerTillsTest, ANumberTakenMeanwhileIsPostedUnderTheNextWithoutAMessage) {
  // The other till posts under the number this till shows and commits while
  // this till's posting waits for it: the posting is run again under the
  // next number; the cashier sees nothing of it.
  const QString shown = GetTransCode("XS", QDate::currentDate());
  const TDbConfig cfg = DM().Config();
  std::atomic<bool> inserted{false};
  std::thread other([&] {
    TDM b;
    QString err;
    if (!b.Open(cfg, &err)) {
      inserted = true;
      return;
    }
    TTransGuard tr(b);
    b.Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,OperID,TransMoney) "
           "values(:c,:d,:t,'0000','000',7)",
           {shown, NowText(), U("销售出库")});
    inserted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tr.Commit();
  });
  while (!inserted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int retries = TDM::RetryCount();
  const TPosPostResult r = PostPosBill(CashSale(shown, 50));
  other.join();
  EXPECT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(r.TransCode.left(r.TransCode.size() - 4), shown.left(shown.size() - 4));
  EXPECT_EQ(r.TransCode.right(4).toInt(), shown.right(4).toInt() + 1);
  EXPECT_GT(TDM::RetryCount(), retries);
  // Both documents, the stock taken once, no error logged.
  EXPECT_EQ(Num("select count(*) from transinfo"), 2);
  EXPECT_EQ(Num("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}), 9);
  EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {U("系统错误")}), 0);
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join('|').toStdString();
}
