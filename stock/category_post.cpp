/*
 * Postings for the category tree and for the colour, size and brand lists. A category code is its
 * parent's code followed by three characters, so a sub-tree is found with a LIKE prefix and moved
 * by rewriting that prefix in place. Each public changing call wraps a *Once function in
 * DM().RunPosting; each Once opens a TTransGuard, runs its checks, writes and commits, so a check
 * and its write share one transaction. Colours, sizes and brands share their code through KindSql,
 * which maps a kind to its table and column names.
 */
#include "category_post.h"

#include <QSet>

#include "goods_post.h"

namespace stock {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }


// A blank or whitespace-only parent means the top level, stored as "0".
QString TopOr(const QString& parentID) {
  const QString p = parentID.trimmed();
  return p.isEmpty() ? QString("0") : p;
}

// Table, code column and name column of a kind.
struct KindSql {
  const char* table;
  const char* id;
  const char* name;
};
// Brand falls out of the switch to the final return, which also serves any value outside the enum.
KindSql Sql(TOtherKind k) {
  switch (k) {
    case TOtherKind::Color: return {"ColorInfo", "ColorID", "ColorName"};
    case TOtherKind::Size: return {"SizeInfo", "SizeID", "SizeName"};
    case TOtherKind::Brand: break;
  }
  return {"BrandInfo", "BrandID", "Brand"};
}
}  // namespace

// ---------------------------------------------------------------- categories

QString NewCategoryID(const QString& parentID) {
  // At the top level the prefix is empty, so the pattern matches every code of exactly three
  // characters.
  const QString pid = TopOr(parentID);
  const QString prefix = pid == "0" ? QString() : pid;
  // Every code of the form parent + three characters, children or not.
  QSet<int> taken;
  PResultSet rs = DM().RunSql("select categoryid from goodscategory where categoryid like :p escape '\\'",
                              {LikeEscape(prefix) + "___"});
  int top = 0;
  for (; rs && !rs->Eof(); rs->Next()) {
    const QString end = rs->Str("categoryid").right(3);
    // Endings that are not three digits are neither counted as taken nor used for the highest
    // number.
    bool ok = end.size() == 3;
    for (const QChar c : end) ok = ok && c >= '0' && c <= '9';
    if (!ok) continue;
    const int n = end.toInt();
    taken.insert(n);
    top = std::max(top, n);
  }
  // Example: children ending 001, 002 and 007 give top 7, so next is 8. Once 999 is used, the
  // search restarts at 1 for the lowest free ending; with 001 to 004 and 999 taken, it gives 5. If
  // all 999 are taken, an error is raised.
  int next = top + 1;
  if (next > 999) {
    next = 1;
    while (next <= 999 && taken.contains(next)) ++next;
    if (next > 999) throw EDbError(U("此类别下已有999个子类，不能再添加！"));
  }
  // The number is zero-padded to three digits: 8 under parent 001 becomes 001008.
  return prefix + QString("%1").arg(next, 3, 10, QChar('0'));
}

QString InsertCategory(const TCategory& c) {
  const QString pid = TopOr(c.ParentID);
  const QString code = NewCategoryID(pid);
  DM().RunSql("insert into goodscategory(categoryid,category,unit,maxcount,mincount,parentid) "
              "values(:cid,:cg,:ut,:mac,:mic,:pid)",
              {code, c.Category.trimmed(), c.Unit.trimmed(), c.MaxCount, c.MinCount, pid}, true);
  return code;
}

namespace {
// The parent's existence is checked inside the same transaction as the insert.
QString AddCategoryOnce(const TCategory& c) {
  TTransGuard tr;
  const QString pid = TopOr(c.ParentID);
  if (pid != "0" && !SqlExists("select categoryid from goodscategory where categoryid=:cid", {pid}))
    throw EDbError(U("所属类别不存在，可能已被删除！"));
  const QString code = InsertCategory(c);
  tr.Commit();
  return code;
}
}  // namespace

// Two windows adding under one parent number the same code: the second runs again.
QString AddCategory(const TCategory& c) {
  return DM().RunPosting([&] { return AddCategoryOnce(c); });
}

namespace {
QString UpdateCategoryOnce(const QString& categoryID, const TCategory& c) {
  TDM& dm = DM();
  TTransGuard tr(dm);
  PResultSet row = dm.RunSql("select categoryid,parentid from goodscategory where categoryid=:cid", {categoryID});
  if (!row) throw EDbError(U("此类别不存在，可能已被删除！"));
  // From here on, the code is taken as stored in the row, not as the caller passed it.
  QString code = row->Str("categoryid");
  const QString oldParent = TopOr(row->Str("parentid"));
  const QString newParent = TopOr(c.ParentID);

  // Parents are compared regardless of case. When the parent is unchanged, the code stays and only
  // the fields are updated.
  if (newParent.compare(oldParent, Qt::CaseInsensitive) != 0) {
    if (newParent != "0") {
      // Walk up from the new parent: meeting the category means a move below itself.
      QString p = newParent;
      QSet<QString> seen;
      // seen stops the walk on a loop in the stored parents. A missing ancestor higher up just
      // ends the walk; only a missing new parent is refused.
      while (p != "0" && !seen.contains(p.toCaseFolded())) {
        if (p.compare(code, Qt::CaseInsensitive) == 0) throw EDbError(U("不能把类别移到它自己或它的子类下！"));
        seen.insert(p.toCaseFolded());
        PResultSet up = dm.RunSql("select parentid from goodscategory where categoryid=:cid", {p});
        if (!up) {
          if (p.compare(newParent, Qt::CaseInsensitive) == 0) throw EDbError(U("所属类别不存在，可能已被删除！"));
          break;
        }
        p = TopOr(up->Str("parentid"));
      }
    }
    // The category and its sub-tree take the new code in place of the old
    // one at the front of theirs; styles filed under them follow.
    const QString fresh = NewCategoryID(newParent);
    const QString like = LikeEscape(code) + "%";
    const int from = code.size() + 1;
    dm.RunSql("update goodscategory set categoryid=:nc || substr(categoryid,:n), "
              "parentid=case when parentid like :p escape '\\' then :nc || substr(parentid,:n) else parentid end "
              "where categoryid like :p escape '\\'",
              {fresh, from, like, fresh, from, like}, true);
    // Goods filed anywhere in the sub-tree get the same prefix rewrite, so no style is left
    // pointing at an old code.
    dm.RunSql("update GoodsInfo set CategoryID=:nc || substr(CategoryID,:n) where CategoryID like :p escape '\\'",
              {fresh, from, like}, true);
    code = fresh;
  }
  // The row is found by its current code, fresh after a move, and its parentid is set to the new
  // parent, "0" at the top.
  dm.RunSql("update goodscategory set category=:cg,unit=:ut,maxcount=:mc,mincount=:mic,parentid=:pic "
            "where categoryid=:cid",
            {c.Category.trimmed(), c.Unit.trimmed(), c.MaxCount, c.MinCount, newParent, code}, true);
  tr.Commit();
  return code;
}
}  // namespace

QString UpdateCategory(const QString& categoryID, const TCategory& c) {
  return DM().RunPosting([&] { return UpdateCategoryOnce(categoryID, c); });
}

QString CategoryDeleteRefusal(const QString& categoryID) {
  // Children are checked before use, so a category with both reports its children. Both tests
  // match the exact code, not a prefix.
  if (SqlExists("select categoryid from goodscategory where parentid=:cid limit 1", {categoryID}))
    return U("此类别下有子类，请先删除子类别！");
  if (SqlExists("select categoryid from GoodsInfo where categoryid=:cid limit 1", {categoryID}))
    return U("此类别已经使用，不能删除！");
  return QString();
}

namespace {
void DeleteCategoryOnce(const QString& categoryID) {
  TTransGuard tr;
  // The refusal check runs in the same transaction as the delete.
  const QString why = CategoryDeleteRefusal(categoryID);
  if (!why.isEmpty()) throw EDbError(why);
  DM().RunSql("delete from goodscategory where categoryid=:cid", {categoryID}, true);
  tr.Commit();
}
}  // namespace

void DeleteCategory(const QString& categoryID) {
  DM().RunPosting([&] { DeleteCategoryOnce(categoryID); });
}

// ---------------------------------------------------------------- colours, sizes, brands

bool OtherNameExists(TOtherKind kind, const QString& name, const QString& exceptID) {
  const KindSql k = Sql(kind);
  return SqlExists(QString("select %1 from %2 where %3=:n and %1<>:id").arg(k.id, k.table, k.name),
                {name.trimmed(), exceptID});
}

bool OtherIDExists(TOtherKind kind, const QString& id, const QString& exceptID) {
  const KindSql k = Sql(kind);
  return SqlExists(QString("select %1 from %2 where %1=:n and %1<>:id").arg(k.id, k.table), {id.trimmed(), exceptID});
}

namespace {
// The name is checked before the code, so when both clash the name message is the one shown.
void CheckFree(TOtherKind kind, const QString& id, const QString& name, const QString& exceptID) {
  if (OtherNameExists(kind, name, exceptID)) throw EDbError(name.trimmed() + U("已经存在！"));
  if (OtherIDExists(kind, id, exceptID)) throw EDbError(U("编号") + id.trimmed() + U("已经存在！"));
}
}  // namespace

void InsertOtherItem(TOtherKind kind, const QString& id, const QString& name) {
  const KindSql k = Sql(kind);
  // Code and name are written trimmed, as the checks compared them.
  DM().RunSql(QString("insert into %1(%2,%3) values(:cID,:cName)").arg(k.table, k.id, k.name),
              {id.trimmed(), name.trimmed()}, true);
}

namespace {
void AddOtherItemOnce(TOtherKind kind, const QString& id, const QString& name) {
  TTransGuard tr;
  CheckFree(kind, id, name, QString());
  InsertOtherItem(kind, id, name);
  tr.Commit();
}
}  // namespace

void AddOtherItem(TOtherKind kind, const QString& id, const QString& name) {
  DM().RunPosting([&] { AddOtherItemOnce(kind, id, name); });
}

namespace {
void UpdateOtherItemOnce(TOtherKind kind, const QString& oldID, const QString& newID, const QString& newName) {
  TDM& dm = DM();
  TTransGuard tr(dm);
  const KindSql k = Sql(kind);
  // The stored name is read before the update so that the rename can find the variants still
  // carrying it.
  PResultSet row = dm.RunSql(QString("select %1,%2 from %3 where %1=:cID").arg(k.id, k.name, k.table), {oldID});
  if (!row) throw EDbError(U("您选择的项目不存在，可能已被删除！"));
  const QString storedID = row->Str(k.id);
  const QString oldName = row->Str(k.name);
  // Excluding the stored code lets an entry keep its own name or code without clashing with
  // itself.
  CheckFree(kind, newID, newName, storedID);
  const QString name = newName.trimmed(), id = newID.trimmed();
  dm.RunSql(QString("update %1 set %2=:cName,%3=:nid where %3=:cID").arg(k.table, k.name, k.id),
            {name, id, storedID}, true);
  // Variants hold colour and size by name, so a rename is carried into them. Styles hold a brand
  // by code, so only a changed code is carried, and a brand rename needs nothing more.
  switch (kind) {
    case TOtherKind::Color:
      dm.RunSql("update goodsdetailinfo set colorname=:cn where colorname=:cn1", {name, oldName}, true);
      break;
    case TOtherKind::Size:
      dm.RunSql("update goodsdetailinfo set SizeName=:cn where SizeName=:cn1", {name, oldName}, true);
      break;
    case TOtherKind::Brand:
      if (id != storedID) dm.RunSql("update GoodsInfo set BrandID=:nid where BrandID=:cID", {id, storedID}, true);
      break;
  }
  tr.Commit();
}
}  // namespace

void UpdateOtherItem(TOtherKind kind, const QString& oldID, const QString& newID, const QString& newName) {
  DM().RunPosting([&] { UpdateOtherItemOnce(kind, oldID, newID, newName); });
}

QString OtherDeleteRefusal(TOtherKind kind, const QString& id) {
  const KindSql k = Sql(kind);
  bool used = false;
  // A brand counts as used through its code in goodsinfo. A colour or size is first looked up for
  // its name, because variants store the name; an unknown code counts as unused.
  if (kind == TOtherKind::Brand) {
    used = SqlExists("select StyleID from goodsinfo where BrandID=:cn limit 1", {id});
  } else {
    const QVariant name = DM().Scalar(QString("select %1 from %2 where %3=:cID").arg(k.name, k.table, k.id), {id});
    if (name.isValid())
      used = SqlExists(QString("select ID from goodsdetailinfo where %1=:cn limit 1").arg(k.name), {name});
  }
  return used ? U("您选择的项目已经使用，不能删除！") : QString();
}

namespace {
void DeleteOtherItemOnce(TOtherKind kind, const QString& id) {
  TTransGuard tr;
  const QString why = OtherDeleteRefusal(kind, id);
  if (!why.isEmpty()) throw EDbError(why);
  const KindSql k = Sql(kind);
  DM().RunSql(QString("Delete from %1 where %2=:cID").arg(k.table, k.id), {id}, true);
  tr.Commit();
}
}  // namespace

void DeleteOtherItem(TOtherKind kind, const QString& id) {
  DM().RunPosting([&] { DeleteOtherItemOnce(kind, id); });
}

}  // namespace stock
