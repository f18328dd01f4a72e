/*
 * Database side of client levels: it reads the LevelInfo table, numbers, inserts, updates and
 * deletes rows, and parses the editor's inputs. Inserts and deletes each run in their own
 * TTransGuard transaction inside DM().RunPosting. The delete repeats DeleteRefusal inside that
 * transaction, so the check and the delete see the same data.
 */
#include "level_ops.h"

#include <cmath>

namespace levels {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

PResultSet LevelList() { return DM().RunSql("select * from LevelInfo"); }

bool LoadLevel(const QString& levelID, TLevelRec* out) {
  PResultSet rs = DM().RunSql("Select * from levelInfo where levelid=:lid", {levelID});
  // A null result means no row matched. A NULL lrebate reads as 1.0, the same default as
  // TLevelRec.
  if (!rs) return false;
  *out = {rs->Str("levelid"), rs->Str("levelname"), rs->IsNull("lrebate") ? 1.0 : rs->Real("lrebate"),
          rs->Int("updatepoint")};
  return true;
}

QString NewLevelID() {
  // With no levels the count is 0 and the result is "MV01". With only MV02 stored, n starts at 2,
  // MV02 is taken, and "MV03" is returned.
  qlonglong n = DM().Scalar("select count(*) from levelInfo").toLongLong() + 1;
  // The number is padded to at least two digits: 7 gives "MV07" and 123 gives "MV123".
  auto id = [](qlonglong k) { return QString("MV%1").arg(k, 2, 10, QChar('0')); };
  while (DM().RunSql("select * from levelInfo where levelid=:lid", {id(n)})) ++n;
  return id(n);
}

namespace {
QString InsertLevelOnce(const TLevelRec& l) {
  TTransGuard tr;
  const QString id = NewLevelID();
  DM().RunSql("insert into levelInfo(levelid,levelname,lrebate,updatepoint) values(:lid,:lv,:rb,:tg)",
              {id, l.LevelName, l.LRebate, l.UpdatePoint}, true);
  tr.Commit();
  return id;
}
}  // namespace

// Two windows adding a level at the same moment number the same id: the
// second runs again and takes the next one.
QString InsertLevel(const TLevelRec& l) {
  return DM().RunPosting([&] { return InsertLevelOnce(l); });
}

void UpdateLevel(const TLevelRec& l) {
  DM().RunSql("update levelInfo set levelname=:lv,lrebate=:rb,updatepoint=:tg where levelid=:lid",
              {l.LevelName, l.LRebate, l.UpdatePoint, l.LevelID}, true);
}

QString DeleteRefusal(const QString& levelID) {
  // One row is enough to prove that some client uses the level.
  if (DM().RunSql("select ClientID from ClientInfo where LevelID=:lid limit 1", {levelID}))
    return U("此级别已使用，不能删除！");
  return QString();
}

namespace {
QString DeleteLevelOnce(const QString& levelID) {
  TTransGuard tr;
  const QString refusal = DeleteRefusal(levelID);
  // A refusal returns before Commit, so nothing is deleted.
  if (!refusal.isEmpty()) return refusal;
  DM().RunSql("delete from LevelInfo where levelid=:lid", {levelID}, true);
  tr.Commit();
  return QString();
}
}  // namespace

QString DeleteLevel(const QString& levelID) {
  return DM().RunPosting([&] { return DeleteLevelOnce(levelID); });
}

bool ParseLevelRebate(const QString& text, double* out) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v) || v < 0 || v > 1) return false;
  *out = v;
  return true;
}

bool ParseUpdatePoint(const QString& text, int* out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *out = 0;
    return true;
  }
  bool ok = false;
  // The text is read as 64-bit so that values past int range are refused by the bound instead of
  // wrapping. "99999999" passes and "100000000" fails.
  const qlonglong v = t.toLongLong(&ok);
  if (!ok || v < 0 || v > 99999999) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace levels
