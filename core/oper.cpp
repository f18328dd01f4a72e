/*
 * Manages operator accounts. It hashes and verifies passwords with libsodium's crypto_pwhash_str,
 * logs an operator in by filling app::CurOperID, CurOperName and Rights, and adds, updates, stops
 * and deletes operinfo rows through DM().RunSql. CheckCurrentPassword and ChangePassword read
 * app::CurOperID, so they assume a successful Login. HasRight reads the app::Rights that Login
 * set, and ApplyRights and CheckRight build on HasRight.
 */
#include "oper.h"

#include <sodium.h>

#include <QAction>
#include <QWidget>

#include "app_env.h"
#include "base_frm.h"
#include "define_fun.h"
#include "dm.h"

namespace oper {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Writes one log entry per successful login, with the operator name in 【】.
void LogLogin(const QString& name) { WriteSysLog(U("操作员登录"), U("【") + name + U("】登录！")); }
}  // namespace

QString HashPassword(const QString& password) {
  // The empty password is stored as empty text, not hashed, so VerifyPassword accepts only empty
  // input for it.
  if (password.isEmpty()) return QString();
  // Failure throws; a successful earlier call makes later calls return without redoing the setup.
  if (sodium_init() < 0) throw EDbError(U("密码模块初始化失败"));
  const QByteArray p = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // The output is an ASCII string that carries the algorithm, cost parameters and random salt, so
  // verification needs nothing else; the same password gives a different string each time.
  if (crypto_pwhash_str(out, p.constData(), p.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw EDbError(U("内存不足，密码未能保存"));
  return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& typed, const QString& stored) {
  // An empty stored value matches only an empty typed password.
  if (stored.isEmpty()) return typed.isEmpty();
  // Unlike HashPassword, a failed setup is reported as a mismatch rather than thrown.
  if (sodium_init() < 0) return false;
  const QByteArray s = stored.toLatin1();
  const QByteArray t = typed.toUtf8();
  return crypto_pwhash_str_verify(s.constData(), t.constData(), t.size()) == 0;
}

LoginResult Login(const QString& operId, const QString& password) {
  PResultSet rs = DM().RunSql("select * from operinfo where operid=:wid", {operId});
  // No result set means no operator with that id.
  if (!rs) return LoginResult::NoOperator;
  // The password is checked before the stop flag, so a stopped operator with a wrong password gets
  // WrongPassword.
  if (!VerifyPassword(password, rs->Str("psw"))) return LoginResult::WrongPassword;
  if (rs->Bool("isstop")) return LoginResult::Stopped;
  // The current operator and rights change only on success; failures leave them as they were.
  app::CurOperID = rs->Str("operid");
  app::CurOperName = rs->Str("opername");
  app::Rights = app::SplitRights(rs->Str("rights"));
  LogLogin(app::CurOperName);
  return LoginResult::Ok;
}

bool CheckCurrentPassword(const QString& typed) {
  // A NULL column becomes empty text, so only an empty typed password matches it.
  const QVariant stored = DM().Scalar("select psw from operinfo where operid=:wid", {app::CurOperID});
  return VerifyPassword(typed, stored.toString());
}

QString RightsText(const QStringList& ids) {
  if (ids.isEmpty()) return QString();
  // {"101", "102"} gives "101\r\n102\r"; an empty list gives empty text.
  return ids.join("\r\n") + "\r";
}

bool AddOperator(const Operator& o, QString* message) {
  // The id is checked first because the insert below runs without further checks.
  if (DM().RunSql("select operid from operinfo where operid=:wid", {o.operid})) {
    if (message) *message = U("此编号已存在，请更换编号！");
    return false;
  }
  // mobile is always NULL, isstop 0 and isdef 0 for a new operator; the password goes in hashed.
  DM().RunSql("insert into operinfo(operid,opername,tel,mobile,remark,isstop,psw,rights,isdef) "
              "values(:wid,:wn,:tel,:mb,:rm,:isp,:psw,:rt,0)",
              {o.operid, o.opername, o.tel, QVariant(), o.remark, 0, HashPassword(o.password), o.rights}, true);
  return true;
}

void UpdateOperator(const Operator& o, bool changePassword) {
  // Without changePassword the psw column is not touched at all.
  if (changePassword)
    DM().RunSql("update operinfo set opername=:wn,tel=:tel,remark=:rm,psw=:psw,rights=:rt where operid=:wid",
                {o.opername, o.tel, o.remark, HashPassword(o.password), o.rights, o.operid}, true);
  else
    DM().RunSql("update operinfo set opername=:wn,tel=:tel,remark=:rm,rights=:rt where operid=:wid",
                {o.opername, o.tel, o.remark, o.rights, o.operid}, true);
}

QString DeleteRefusal(const QString& operId) {
  // Id "000" is refused before any table is queried.
  if (operId == "000") return U("系统管理员不能删除！");
  // Log entries, and documents, which the lists join with their operator.
  const char* const checks[] = {
      "select operid from syslog where operid=:id limit 1",
      "select OperID from transinfo where OperID=:id limit 1",
      "select operid from dueinfo where operid=:id limit 1",
      "select operid from ClientFillLog where operid=:id limit 1",
      "select operid from costinfo where operid=:id limit 1",
      "select operid from changegoodslog where operid=:id limit 1",
  };
  // A row in any of these tables refuses the delete; limit 1 stops each query at its first match.
  for (const char* sql : checks)
    if (DM().RunSql(sql, {operId})) return U("操作员已产生记录不能删除！");
  return QString();
}

// Deletes unconditionally; DeleteRefusal is not consulted here.
void DeleteOperator(const QString& operId) {
  DM().RunSql("delete from operinfo where operid=:id", {operId}, true);
}

void SetOperatorStop(const QString& operId, bool stop) {
  DM().RunSql(stop ? "update operinfo set IsStop=True where operid=:wid" : "update operinfo set IsStop=False where operid=:wid",
              {operId}, true);
}

// *ok stays false on every refusal path.
QString ChangePassword(const QString& oldPsw, const QString& newPsw, const QString& confirm, bool* ok) {
  *ok = false;
  if (!CheckCurrentPassword(oldPsw)) return U("原始密码错误！");
  // The old password is checked before the two new ones are compared. An empty new password
  // becomes "no password" through HashPassword.
  if (newPsw != confirm) return U("两次输入的新密码不一致！");
  DM().RunSql("update operinfo set psw=:psw where operid=:wid", {HashPassword(newPsw), app::CurOperID}, true);
  *ok = true;
  return U("密码修改成功！");
}

}  // namespace oper

// Looks up the right's decimal text, so right 105 is found as "105".
bool HasRight(int right) { return app::Rights.contains(QString::number(right)); }

void ApplyRights(QObject* owner) {
  if (!owner) return;
  const QObjectList children = owner->children();
  // Children are visited in reverse order. Each child's own subtree is handled before the child
  // itself.
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    QObject* o = *it;
    if (!o->children().isEmpty()) ApplyRights(o);
    const int tag = WidgetTag(o);
    // Tags of 99 or less are not rights, and their objects keep their current enabled state.
    if (tag <= 99) continue;
    if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(HasRight(tag));
    else if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(HasRight(tag));
  }
}

bool CheckRight(const QObject* button) {
  const int tag = button ? WidgetTag(button) : 0;
  // A null button has tag 0 and is allowed, as is any tag of 99 or less.
  return tag <= 99 || HasRight(tag);
}
