/*
 * Copies one row of a line table into a TPosLine by column name, reading prices and totals as
 * currency and cost and rebate as plain reals. The counter's MakePostIn calls it once for each
 * bill row, in order.
 */
#include "pos_line_rows.h"

#include "mem_table.h"

TPosLine PosLineFromRow(const TMemTable& t, int r) {
  TPosLine l;
  l.GoodsID = t.Str(r, "GoodsID");
  l.GoodsName = t.Str(r, "GoodsName");
  l.StyleID = t.Str(r, "StyleID");
  l.ColorName = t.Str(r, "ColorName");
  l.SizeName = t.Str(r, "SizeName");
  l.Unit = t.Str(r, "Unit");
  l.CostPrice = t.Real(r, "CostPrice");
  l.TagPrice = t.Cur(r, "TagPrice");
  l.SalePrice = t.Cur(r, "SalePrice");
  l.Rebate = t.Real(r, "Rebate");
  l.RPrice = t.Cur(r, "RPrice");
  l.ICount = static_cast<int>(t.Int(r, "ICount"));
  l.TotalMoney = t.Cur(r, "TotalMoney");
  l.Remark = t.Str(r, "Remark");
  l.IsZengSong = t.HasField("IsZengSong") && t.Bool(r, "IsZengSong");
  return l;
}
