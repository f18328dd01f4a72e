#pragma once
// Reminders: free-text notes with a recurrence (one day, weekdays, a day of
// the month, a day of the year) and the day's messages with the members'
// birthdays.
#include <QDate>
#include <QString>
#include <QStringList>

#include "dm.h"

namespace remind {

inline const char* const kOnce = "一次性";
inline const char* const kWeekly = "每周";
inline const char* const kMonthly = "每月";
inline const char* const kYearly = "每年";

struct TRemind {
  qint64 ID = 0;  // 0: a new reminder
  QString Content;
  QString Result;
  QString Category = QString::fromUtf8(kOnce);
  QDate RDate;        // one-off
  int YearMonth = 1;  // yearly
  int YearDay = 1;
  int MonthDay = 1;   // monthly, 1..31 (the last day of shorter months)
  bool Week[7] = {false, false, false, false, false, false, false};  // Monday .. Sunday
};

// Days a yearly reminder may name in a month (29 for February: due in leap
// years only).
int YearDayLimit(int month);

// Why the reminder cannot be saved, or empty: no content ("请填写提醒内容！"),
// an unknown kind, a one-off without a day, a weekly one without a weekday
// ("请至少选择一个星期！"), a month day outside 1..31 or a yearly day that
// its month does not have ("提醒日期无效！").
QString RemindRefusal(const TRemind& r);
// Adds (ID 0) or changes the reminder for the current operator; the values
// of the other kinds are stored as null or false. Returns the ID.
qint64 SaveRemind(const TRemind& r);
void DeleteRemind(qint64 id);
// A stored reminder; ID 0 when not found.
TRemind LoadRemind(qint64 id);

// The rows of the management list (T1.* and opername): all, those whose
// content or result contains `text`, or those due on a day. A reminder whose
// operator was deleted is still listed.
PResultSet ListReminds(const QString& text = QString());
PResultSet ListDueReminds(const QDate& today);

// The members whose birthday is today: solar birthdays by today's month and
// day, lunar ones by today's lunar month and day; every member whatever its
// state. ClientID, ClientName, birthdaytype, in ClientID order.
PResultSet BirthdayMembers(const QDate& today);

// The messages of the daily window: first one message of every member whose
// birthday is today (solar, or lunar by today's lunar month and day), one
// line each; then the content of each due reminder, whole.
QStringList DayRemindMessages(const QDate& today = QDate::currentDate());

}  // namespace remind
