/*
 * Validates, stores, loads and lists reminders in the remind table, and builds the day's messages
 * from member birthdays and due reminders. Statements go through DM().Exec and RunSql, with named
 * placeholders bound in order from a QVariantList. Which reminders are due comes from
 * RemindDueCondition, which is shared by the list's today view and the day's messages, so both
 * select the same rows.
 */
#include "remind_ops.h"

#include "app_env.h"
#include "define_fun.h"
#include "like_text.h"
#include "lunar_qt.h"

namespace remind {
namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const char* const kListHead =
    "select T1.*,opername from remind T1 left join operinfo T2 on T1.operid=T2.operid";
}  // namespace

int YearDayLimit(int month) {
  if (month < 1 || month > 12) return 0;
  // For example, month 4 gives 30; a month outside 1..12 gives 0, so RemindRefusal then refuses
  // every yearly day.
  return QDate(2000, month, 1).daysInMonth();  // a leap year: 29 for February
}

QString RemindRefusal(const TRemind& r) {
  if (r.Content.trimmed().isEmpty()) return U("请填写提醒内容！");
  const QString c = r.Category;
  if (c == U(kOnce)) {
    if (!r.RDate.isValid()) return U("提醒日期无效！");
  } else if (c == U(kWeekly)) {
    // A weekly reminder needs at least one weekday set.
    if (std::none_of(std::begin(r.Week), std::end(r.Week), [](bool b) { return b; })) return U("请至少选择一个星期！");
  } else if (c == U(kMonthly)) {
    if (r.MonthDay < 1 || r.MonthDay > 31) return U("提醒日期无效！");
  } else if (c == U(kYearly)) {
    if (r.YearDay < 1 || r.YearDay > YearDayLimit(r.YearMonth)) return U("提醒日期无效！");
  } else {
    // The content is checked before the category, so empty content is reported first.
    return U("提醒类型无效！");
  }
  return QString();
}

qint64 SaveRemind(const TRemind& r) {
  const QString c = r.Category;
  const bool once = c == U(kOnce), weekly = c == U(kWeekly), monthly = c == U(kMonthly), yearly = c == U(kYearly);
  const QVariant nul;
  QVariantList v;
  // The value order must follow the placeholder order of both statements; the update appends the
  // id last for :id.
  v << r.Result.trimmed() << r.Content.trimmed() << c << (once ? QVariant(DateText(r.RDate)) : nul)
    << (yearly ? QVariant(r.YearMonth) : nul) << (yearly ? QVariant(r.YearDay) : nul)
    << (monthly ? QVariant(r.MonthDay) : nul);
  // Weekday flags are stored as false for every kind other than weekly.
  for (bool w : r.Week) v << (weekly && w);
  // An update also rewrites operid to the current operator.
  v << app::CurOperID;
  if (r.ID == 0) {
    DM().Exec(
        "insert into remind(result,content,category,rdate,year_month,year_day,month_day,week_1,week_2,week_3,"
        "week_4,week_5,week_6,week_7,operid) values(:re,:con,:ct,:rdate,:ym,:yd,:md,:w1,:w2,:w3,:w4,:w5,:w6,:w7,:operid)",
        v);
    return DM().LastInsertId();
  }
  v << r.ID;
  DM().Exec(
      "update remind set result=:re,content=:con,category=:ct,rdate=:rdate,year_month=:ym,year_day=:yd,month_day=:md,"
      "week_1=:w1,week_2=:w2,week_3=:w3,week_4=:w4,week_5=:w5,week_6=:w6,week_7=:w7,operid=:operid where id=:id",
      v);
  return r.ID;
}

void DeleteRemind(qint64 id) { DM().Exec("delete from remind where id=:id", {id}); }

TRemind LoadRemind(qint64 id) {
  TRemind r;
  PResultSet rs = RunSql("select * from remind where id=:id", {id});
  // When no row is found, a default TRemind with ID 0 is returned.
  if (!rs) return r;
  r.ID = rs->Field("id").toLongLong();
  r.Content = rs->Str("content");
  r.Result = rs->Str("result");
  r.Category = rs->Str("category");
  // left(10) drops any time part; a null or malformed date gives an invalid QDate.
  r.RDate = QDate::fromString(rs->Str("rdate").left(10), "yyyy-MM-dd");
  // Null columns leave the default 1.
  if (!rs->IsNull("year_month")) r.YearMonth = rs->Int("year_month");
  if (!rs->IsNull("year_day")) r.YearDay = rs->Int("year_day");
  if (!rs->IsNull("month_day")) r.MonthDay = rs->Int("month_day");
  for (int i = 0; i < 7; ++i) r.Week[i] = rs->Bool(QString("week_%1").arg(i + 1));
  return r;
}

PResultSet ListReminds(const QString& text) {
  // An empty text lists everything; the text is not trimmed here.
  if (text.isEmpty()) return RunSql(QString::fromLatin1(kListHead) + " order by T1.id");
  // The same pattern is bound twice, once for each placeholder.
  const QString like = LikeContains(text);
  const QString esc = QString::fromLatin1(kLikeEscape);
  return RunSql(QString::fromLatin1(kListHead) + " where (T1.content like :ct" + esc + " or T1.result like :rt" + esc +
                    ") order by T1.id",
                {like, like});
}

PResultSet ListDueReminds(const QDate& today) {
  QVariantList v;
  const QString cond = RemindDueCondition(today, "T1.", &v);
  // An empty condition yields a null result set instead of a query.
  if (cond.isEmpty()) return nullptr;
  return RunSql(QString::fromLatin1(kListHead) + " where " + cond + " order by T1.id", v);
}

PResultSet BirthdayMembers(const QDate& today) {
  // The lunar month and day are joined to compare with right(birthday,5), just as solar birthdays
  // compare with MM-dd.
  const QString lunar = LunarMonthNum(today) + "-" + LunarDayNum(today);
  return RunSql(
      "select ClientID,ClientName,birthdaytype from ClientINfo where (((right(birthday,5)=:bt1) and "
      "(birthdaytype=:btt1)) or ((right(birthday,5)=:bt2) and (birthdaytype=:btt2))) order by ClientID",
      {today.toString("MM-dd"), U("阳历"), lunar, U("阴历")});
}

QStringList DayRemindMessages(const QDate& today) {
  QStringList out;
  PResultSet b = BirthdayMembers(today);
  QStringList lines;
  for (; b && !b->Eof(); b->Next())
    lines << U("会员：") + b->Str("ClientID") + "  " + b->Str("ClientName") + "  " + U("今天生日(") +
                 b->Str("birthdaytype") + ")";
  // All of the birthdays go into one message, one line each, placed first.
  if (!lines.isEmpty()) out << lines.join('\n');
  QVariantList v;
  const QString cond = RemindDueCondition(today, QString(), &v);
  // When there is no due condition, only the birthday message is returned.
  if (cond.isEmpty()) return out;
  for (PResultSet r = RunSql("select content from remind where " + cond + " order by id", v); r && !r->Eof(); r->Next())
    out << r->Str("content");
  return out;
}

}  // namespace remind
