#include "stock_take_post.h"

#include <QDate>
#include <QHash>
#include <cmath>

#include "define_fun.h"

namespace stock {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

QString MsgNothingToSave() { return U("没有要保存的数据！"); }
QString MsgCountNotWhole() { return U("盘点数量必须是整数！"); }
QString MsgCountNegative() { return U("盘点数量不能小于零！"); }

Money StockTakeValue(qlonglong difference, double costPrice) {
  return Money::FromDouble(costPrice * static_cast<double>(difference));
}

namespace {
TStockTakeResult PostStockTakeOnce(const QVector<TStockTakeLine>& lines, const QString& operID) {
  // The last line of each variant wins; order is that of first appearance.
  QHash<QString, int> last;
  QVector<QString> order;
  for (int i = 0; i < lines.size(); ++i) {
    const TStockTakeLine& l = lines[i];
    if (!std::isfinite(l.PDCount) || l.PDCount != std::floor(l.PDCount)) throw EDbError(MsgCountNotWhole());
    if (l.PDCount < 0) throw EDbError(MsgCountNegative());
    const QString key = l.GoodsID.trimmed().toUpper();
    if (!last.contains(key)) order << key;
    last[key] = i;
  }
  QVector<int> rows;
  for (const QString& k : order) {
    const TStockTakeLine& l = lines[last[k]];
    if (static_cast<qlonglong>(l.PDCount) != l.StorageCount) rows << last[k];
  }
  if (rows.isEmpty()) throw EDbError(MsgNothingToSave());

  TTransGuard tr;
  TStockTakeResult res;
  qlonglong diffSum = 0;
  QVector<Money> values;
  values.reserve(rows.size());
  for (int i : rows) {
    const TStockTakeLine& l = lines[i];
    const qlonglong diff = static_cast<qlonglong>(l.PDCount) - l.StorageCount;
    diffSum += diff;
    values << StockTakeValue(diff, l.CostPrice);
    res.TotalMoney += values.back();
  }
  res.TransCode = GetTransCode("PD", QDate::currentDate());
  DM().RunSql("Insert into TransInfo (Transcode,TransDate,TransType,CSID,CIntegral,TransMoney,OffersMoney,PaidMoney,"
              "PayMoney,ChangeMoney,Remark,WorkerID,OperID,InOutFlag) "
              "values(:tc,:td,:tt,:csid,:ci,:tm,:om,:pm,:pmy,:cm,:rm,:wid,:opid,:iof)",
              {res.TransCode, NowText(), U("库存盘点"), QString(""), 0, res.TotalMoney.ToVariant(), 0, 0, 0, 0,
               QString(""), QString(""), operID, diffSum > 0 ? 1 : -1},
              true);
  for (int k = 0; k < rows.size(); ++k) {
    const TStockTakeLine& l = lines[rows[k]];
    const qlonglong diff = static_cast<qlonglong>(l.PDCount) - l.StorageCount;
    // The variant's own code (as stored), whatever the case it was typed in.
    const QVariant gid = DM().Scalar("select GoodsID from GoodsDetailInfo where GoodsID=:gid", {l.GoodsID.trimmed()});
    if (!gid.isValid()) throw EDbError(U("商品编码【") + l.GoodsID.trimmed() + U("】不存在！"));
    const QVariant cost = Money::FromDouble(l.CostPrice).ToVariant();
    DM().RunSql("Insert Into TransDetail(TransCode,GoodsID,GoodsCost,GoodsPrice,rebate,reprice,num,nmoney) "
                "values(:tc,:gid,:gc,:gp,:rb,:rp,:num,:nm)",
                {res.TransCode, gid, 0, cost, 1, cost, diff, values[k].ToVariant()}, true);
    DM().RunSql("update GoodsDetailInfo set CurStorageCount=CurStorageCount+:cc where GoodsID=:gid", {diff, gid}, true);
  }
  tr.Commit();
  res.Lines = rows.size();
  return res;
}
}  // namespace

// Another till's sale or a second stock-take may meet this one on the same
// variants or the same number: run again from the start (the differences are
// added to the stock as it stands, so a re-run moves it once).
TStockTakeResult PostStockTake(const QVector<TStockTakeLine>& lines, const QString& operID) {
  return DM().RunPosting([&] { return PostStockTakeOnce(lines, operID); });
}

}  // namespace stock
