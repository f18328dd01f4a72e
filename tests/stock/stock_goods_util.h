#pragma once
// A few variants of known stock, cost and limits for the stock tests.
#include <QString>

#include "dm.h"

namespace stocktest {

// Adds style `sid` (category 001002 unless told, cost `cost`, tag price 100)
// with one variant `gid` holding `stock` pieces and the limits given.
inline void AddVariant(const QString& sid, const QString& gid, int stock, double cost = 42.5, int minCount = 0,
                       int maxCount = 0, const QString& category = "001002") {
  DM().RunSql("insert or ignore into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Unit,TagPrice,InPrice,CostPrice)"
              " values(:s,:n,:j,:c,'01','件',100,:ip,:cp)",
              {sid, QString::fromUtf8("测试款") + sid, "CSK", category, cost, cost}, true);
  DM().RunSql("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,Maxcount,Mincount,CurStorageCount,IsStop)"
              " values(:s,:g,:c,'M',:b,:mx,:mn,:st,0)",
              {sid, gid, QString::fromUtf8("黑色"), "69" + gid, maxCount, minCount, stock}, true);
}

inline qlonglong StockOf(const QString& gid) {
  return DM().Scalar("select CurStorageCount from GoodsDetailInfo where GoodsID=:g", {gid}).toLongLong();
}

}  // namespace stocktest
