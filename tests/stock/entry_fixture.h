#pragma once
// A small shop for the entry frames and the purchase posting: style T100
// (cost 40, last purchase price 50) with the variants 红色-S, 红色-M and
// 黑色-S (no 黑色-M), 20 pieces in stock together; supplier S001 from the
// demo shop.
#include "dm.h"
#include "tavi_fixture.h"

namespace entrytest {

inline void MakeStyleT100(int stockRedS = 10, int stockRedM = 5, int stockBlackS = 5) {
  DM().Exec(
      "insert into GoodsInfo(StyleID,GoodsName,JianMa,CategoryID,BrandID,Season,Unit,TagPrice,InPrice,CostPrice,"
      "SalePrice1,SalePrice2,SalePrice3,SalePrice4,Remark) values('T100',:n,'CSK','001001','01','',:u,99,50,40,89.9,80,70,60,'')",
      {QString::fromUtf8("测试款"), QString::fromUtf8("件")});
  const struct {
    const char* gid;
    const char* color;
    const char* size;
    const char* bar;
    int stock;
  } v[] = {{"T100RS", "红色", "S", "6900000000011", stockRedS},
           {"T100RM", "红色", "M", "6900000000012", stockRedM},
           {"T100BS", "黑色", "S", "6900000000013", stockBlackS}};
  for (const auto& r : v)
    DM().Exec("insert into GoodsDetailInfo(StyleID,GoodsID,ColorName,SizeName,Barcode,CurStorageCount,IsStop) "
              "values('T100',:g,:c,:s,:b,:n,0)",
              {r.gid, QString::fromUtf8(r.color), r.size, r.bar, r.stock});
}

}  // namespace entrytest
