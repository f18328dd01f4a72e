#pragma once
// Client levels without widgets: the level list, the ID rule of new levels,
// saving and the delete guard. The windows are in level_frm.h.
#include <QString>

#include "dm.h"

namespace levels {

struct TLevelRec {
  QString LevelID, LevelName;
  double LRebate = 1;
  int UpdatePoint = 0;
};

// The level list: "select * from LevelInfo".
PResultSet LevelList();
// One level; false when there is none.
bool LoadLevel(const QString& levelID, TLevelRec* out);

// ID of a new level: "MV" + n with at least two digits, n starting at the
// number of levels + 1 and growing past the IDs taken ("MV01", "MV03" -> "MV04").
QString NewLevelID();
// Adds a level under a new ID and returns the ID.
QString InsertLevel(const TLevelRec& l);
void UpdateLevel(const TLevelRec& l);

// "此级别已使用，不能删除！" when a client has the level, else empty.
QString DeleteRefusal(const QString& levelID);
// Deletes the level unless the guard refuses (checked again in the same
// transaction); returns the refusal, empty when deleted.
QString DeleteLevel(const QString& levelID);

// The level editor's numbers read from their boxes: a discount factor
// 0..1 and whole points 0..99 999 999. False for anything else.
bool ParseLevelRebate(const QString& text, double* out);
bool ParseUpdatePoint(const QString& text, int* out);

}  // namespace levels
