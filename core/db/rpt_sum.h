#pragma once
// The report summaries (rpt_goodsday, rpt_goodsyear, rpt_day, rpt_payday,
// rpt_goodsmonth, rpt_csmonth, rpt_csyear, rpt_csall, rpt_catday,
// rpt_goodsall): sums of the document lines and payments that the
// statistics read instead of years of lines. Triggers of the schema keep them
// in the same transaction as every change of the documents (and of the goods'
// style and category, for the category summary); these routines create them
// in an older database, rebuild them from the lines and check them.
#include <QString>
#include <QStringList>

class TDM;

namespace rptsum {

// Creates the summary tables, views and triggers where they are missing
// (the statements of the schema). Returns true when the tables were new, so
// they must be filled (Rebuild).
bool Install(TDM& dm);
// Whether the file has every summary table in this build's layout.
bool Current(TDM& dm);
// Removes the triggers that follow the documents (a bulk clearing drops them,
// deletes and rebuilds what it touched, then installs them again).
void DropTriggers(TDM& dm);
// Fills the summaries again from the lines: all of them, or the days
// [from, toNext) ("YYYY-MM-DD" texts) and the years those days lie in.
void Rebuild(TDM& dm);
void Rebuild(TDM& dm, const QString& from, const QString& toNext);
// The summaries that disagree with the lines (their table names); empty when
// all agree.
QStringList Check(TDM& dm);
// Tells a benchmark how long each statement of a whole fill took (null: no one).
using TStepNote = void (*)(const char* step, double ms);
void SetStepNote(TStepNote note);

}  // namespace rptsum
