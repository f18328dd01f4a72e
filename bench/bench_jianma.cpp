// Time of MakeJianMa per name for typical shop names (goods, clients, suppliers).
// The floor is QString::toUpper of the same names: one pass over the text with
// an allocation of the result, about the least any key routine can cost.
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>

#include "jianma.h"

namespace {

const char* const kNames[] = {
    "服装店A1", "T恤", "长袖衬衫", "牛仔裤", "羽绒服", "连衣裙", "弹力打底裤 黑色 XL",
    "韩版修身小西装", "纯棉圆领短袖T恤 男款", "秋冬加厚毛呢大衣", "张三", "李四会员",
    "广州市白云区某某服饰有限公司", "Nike 运动鞋 42码", "雪纺碎花半身裙（夏季新款）", "儿童卫衣套装②",
};

template <typename F>
double NsPerName(const QStringList& names, int rounds, F f) {
  qsizetype sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const QString& n : names) sink += f(n).size();
  const auto t1 = std::chrono::steady_clock::now();
  if (sink == 42) std::puts("");  // keep the work
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double(rounds) * names.size());
}

}  // namespace

int main() {
  QStringList names;
  for (const char* n : kNames) names << QString::fromUtf8(n);
  const int rounds = 50000;

  const double floor = NsPerName(names, rounds, [](const QString& n) { return n.toUpper(); });
  const double plain = NsPerName(names, rounds, [](const QString& n) { return MakeJianMa(n, 0, n.size()); });
  const double whole = NsPerName(names, rounds, [](const QString& n) { return MakeJianMa(n, jmWholeSyllable); });
  const double all = NsPerName(names, rounds, [](const QString& n) { return MakeJianMa(n, 7); });

  QString longName;
  for (int i = 0; i < 100000 / 4; ++i) longName += QString::fromUtf8("长袖衬衫");
  const double longNs = NsPerName(QStringList{longName}, 20, [](const QString& n) { return MakeJianMa(n); });

  std::printf("%-36s %10s %8s\n", "case", "ns/name", "x floor");
  std::printf("%-36s %10.1f %8.2f\n", "floor: QString::toUpper", floor, 1.0);
  std::printf("%-36s %10.1f %8.2f\n", "MakeJianMa(name, 0, len)", plain, plain / floor);
  std::printf("%-36s %10.1f %8.2f\n", "MakeJianMa(name, whole syllable)", whole, whole / floor);
  std::printf("%-36s %10.1f %8.2f\n", "MakeJianMa(name, flags 1|2|4)", all, all / floor);
  std::printf("%-36s %10.1f %8s\n", "MakeJianMa(100k characters)", longNs, "-");
  return 0;
}
