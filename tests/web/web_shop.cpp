/*
 * Fills the test database with one shop's master data, documents and operators, dated around a
 * given day. Doc writes one transaction: a detail row per line, a header whose amount is the sum
 * of the lines, and one row per payment. MakeShop inserts, in order, the category, brand, styles,
 * variants and supplier, then members, documents, income and expense entries, and operators. The
 * documents refer to the goods and customer IDs inserted earlier.
 */
#include "web_shop.h"

#include "dm.h"
#include "lunar_qt.h"
#include "oper.h"

namespace {
// Turns the UTF-8 literals in this file, such as the Chinese names, into QStrings.
QString U(const char* s) { return QString::fromUtf8(s); }

// One document line: unit cost, unit price and quantity. A negative quantity makes a return.
struct TLine {
  const char* gid;
  double cost, price;
  int num;
};

// Payments are written as given and are not checked against the line total. XS1 has 2 × 90 + 1 ×
// 50 = 230, which matches its single payment of 230.
void Doc(const QString& code, const QString& when, const QString& type, const QString& csid,
         std::initializer_list<TLine> lines, std::initializer_list<std::pair<const char*, double>> pays) {
  double total = 0;
  for (const TLine& l : lines) {
    DM().Exec("insert into transdetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
              "values(:a,:b,:c,:d,1,:rp,:e,:f)",
              {code, QString(l.gid), l.cost, l.price, l.price, l.num, l.price * l.num});
    total += l.price * l.num;
  }
  DM().Exec("insert into transinfo(Transcode,TransDate,TransType,CSID,TransMoney,PaidMoney,OperID,InOutFlag) "
            "values(:a,:b,:c,:d,:e,:pm,'001',-1)",
            {code, when, type, csid, total, total});
  for (const auto& p : pays)
    DM().Exec("insert into trans_money_list(transcode,paymode,paymoney) values(:a,:b,:c)", {code, QString(p.first), p.second});
}
}  // namespace

void WebShopTest::MakeShop(const QDate& day) {
  TDM& dm = DM();
  const QString d = day.toString("yyyy-MM-dd");
  // The same date seven days earlier, used so that XS3 falls outside the day.
  const QString week = day.addDays(-7).toString("yyyy-MM-dd");
  dm.Exec("insert into goodscategory(categoryid,category,parentid) values('W01',:n,'0')", {U("女装")});
  dm.Exec("insert into BrandInfo(BrandID,Brand) values('WB',:b)", {U("朔嘉")});
  auto style = [&](const char* sid, const char* name, double cost) {
    dm.Exec("insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,CostPrice) values(:a,:b,'JM','W01','WB',:u,:c)",
            {QString(sid), U(name), U("件"), cost});
  };
  auto variant = [&](const char* sid, const char* gid, const char* color, const char* size, int stock, int minc, int maxc) {
    // The barcode is "69" followed by the goods ID, so variant ST-C-W-S gets 69ST-C-W-S.
    dm.Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount,Mincount,Maxcount) "
            "values(:a,:b,:c,:d,:e,:f,:g,:h)",
            {QString(sid), QString(gid), U(color), QString(size), "69" + QString(gid), stock, minc, maxc});
  };
  style("ST-A", "长裙", 60);
  style("ST-B", "T恤", 40);
  style("ST-C", "袜子", 10);
  variant("ST-A", "ST-A-R-M", "红", "M", 5, 5, 0);     // at its lower limit
  variant("ST-A", "ST-A-B-L", "蓝", "L", 9, 2, 30);
  variant("ST-B", "ST-B-R-M", "红", "M", 20, 0, 20);   // at its upper limit
  variant("ST-C", "ST-C-W-S", "白", "S", 3, 0, 0);     // no limits
  dm.Exec("insert into Supplierinfo(Supplierid,Supplier) values('G01',:n)", {U("甲供货商")});

  // Members: a solar birthday today, a lunar one today, a solar one
  // tomorrow, and a lunar one whose stored month and day are today's solar
  // ones.
  const QString lunar = LunarMonthNum(day) + "-" + LunarDayNum(day);
  auto member = [&](const char* id, const char* name, const QString& birthday, const char* kind) {
    dm.Exec("insert into ClientInfo(ClientID,ClientName,LevelID,State,UsedPrice,Birthday,BirthdayType) "
            "values(:a,:b,'MV01',:s,:p,:c,:d)",
            {QString(id), U(name), U("正常"), U("售价1"), birthday, U(kind)});
  };
  member("C1", "张三", "1990-" + day.toString("MM-dd"), "阳历");
  member("C2", "李四", "1985-" + lunar, "阴历");
  member("C3", "王五", "1992-" + day.addDays(1).toString("MM-dd"), "阳历");
  // C4 is only added when today's lunar month-day differs from the solar one. Otherwise its stored
  // date would be a real lunar birthday today.
  if (lunar != day.toString("MM-dd")) member("C4", "赵六", "1988-" + day.toString("MM-dd"), "阴历");

  // The day: two sales, a return, a purchase; a sale a week before.
  Doc("XS1", d + " 09:15:00", U("销售出库"), "C1", {{"ST-A-R-M", 60, 90, 2}, {"ST-B-R-M", 40, 50, 1}},
      {{"PM001", 230}});
  // A sale to customer "0000": 5 × 10 + 1 × 100 = 150, split into 100 and 50 over two payment
  // modes.
  Doc("XS2", d + " 14:30:00", U("销售出库"), "0000", {{"ST-C-W-S", 10, 10, 5}, {"ST-A-B-L", 60, 100, 1}},
      {{"PM001", 100}, {"PM002", 50}});
  // A quantity of -1 gives the return a total of -50, and its payment is -50 as well.
  Doc("XT1", d + " 16:05:00", U("销售退货"), "C1", {{"ST-B-R-M", 40, 50, -1}}, {{"PM001", -50}});
  // The purchase uses supplier G01 as its CSID; 10 × 60 = 600.
  Doc("CG1", d + " 10:00:00", U("采购进货"), "G01", {{"ST-A-R-M", 60, 60, 10}}, {{"PM001", 600}});
  Doc("XS3", week + " 11:00:00", U("销售出库"), "0000", {{"ST-A-R-M", 60, 90, 1}}, {{"PM001", 90}});

  dm.Exec("insert into InOutCategory(categoryid,category,inout) values(91,:c,:k)", {U("杂项收入"), U("收入")});
  dm.Exec("insert into InOutCategory(categoryid,category,inout) values(92,:c,:k)", {U("房租"), U("支出")});
  // On the day, 120.5 of income at 10:00 and 35.5 of expense at 11:00, under categories 91 and 92
  // inserted just above.
  dm.Exec("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(91,:d,120.5,0,'001',:r,:k)",
          {d + " 10:00:00", U("卖纸箱"), U("收入")});
  dm.Exec("insert into costinfo(cid,eventdate,inmoney,outmoney,operid,remark,inout) values(92,:d,0,35.5,'001',:r,:k)",
          {d + " 11:00:00", U("水电"), U("支出")});

  auto op = [&](const char* id, const char* name, const char* password, const QStringList& rights, int stop) {
    dm.Exec("insert into operinfo(operid,opername,isstop,psw,rights,isdef) values(:a,:b,:s,:p,:r,0)",
            {QString(id), U(name), stop, oper::HashPassword(QString(password)), oper::RightsText(rights)});
  };
  op("001", "店长", kOwnerPassword, {"101", "304", "405", "504", "508", "510"}, 0);
  op("002", "收银员", kCashierPassword, {"106"}, 0);
  op("003", "停用", "stopped-pass", {"508"}, 1);
  op("004", "会计", "books-pass", {"405"}, 0);
}
