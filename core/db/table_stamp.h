#pragma once
// Change stamps of the tables the list windows show: triggers add one to a
// table's stamp in TableStamp at every row written, in the writer's own
// transaction, so a window that compares the stamp it read with the stamp now
// knows whether its rows changed, whoever wrote them, without reading them.
#include <QStringList>

namespace tablestamp {

// The tables that carry a stamp.
const QStringList& Stamped();
// A figure that changes whenever a row of one of the tables is written; -1
// when the stamps cannot be read (then a window reads its list again).
qint64 Of(const QStringList& tables);
// The statements that make the stamp table and its triggers (new databases
// and the upgrade of older ones; each can run again).
QStringList SchemaSql();

}  // namespace tablestamp
