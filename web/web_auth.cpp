/*
 * Keeps login sessions and login throttling in memory, and checks operators' passwords against the
 * database. TSessions maps random tokens to sessions with an expiry time. It drops expired
 * sessions on each Create and caps the count at kMax. TLoginGuard counts each address's tries over
 * a sliding minute and each name's wrong passwords, and locks a name once rules_.failures is
 * reached. FindOperator reads the operator's row, and CheckPassword verifies the hash, running one
 * check at a time. Each class guards its tables with its own mutex, so its methods may be called
 * from several threads.
 */
#include "web_auth.h"

#include <sodium.h>

#include "app_env.h"
#include "dm.h"
#include "oper.h"

namespace web {

QString TSessions::Create(const QString& operid, const QString& opername, const QStringList& rights, qint64 nowMs) {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // 32 random bytes encode to 43 base64url characters without padding, which is the form
  // WellFormed accepts.
  const QString token = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  std::lock_guard<std::mutex> lock(mutex_);
  // Expired sessions are pruned first, so the cap below evicts a live session only when kMax
  // sessions are still valid.
  for (auto it = sessions_.begin(); it != sessions_.end();) it = it->expires <= nowMs ? sessions_.erase(it) : std::next(it);
  if (sessions_.size() >= kMax) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->expires < oldest->expires) oldest = it;
    sessions_.erase(oldest);
  }
  // For example, minutes_ of 30 gives an expiry of nowMs + 1,800,000 ms.
  sessions_.insert(token, TSession{operid, opername, rights, nowMs + qint64(minutes_) * 60000});
  return token;
}

bool TSessions::Find(const QString& token, qint64 nowMs, TSession* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) return false;
  if (it->expires <= nowMs) {
    sessions_.erase(it);
    return false;
  }
  *out = *it;
  return true;
}

void TSessions::Remove(const QString& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.remove(token);
}

bool TSessions::WellFormed(const QByteArray& token) {
  // Rejects cookie values not shaped like a token before they reach the hash lookup.
  if (token.size() != 43) return false;
  for (char c : token)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool TLoginGuard::AdmitAddress(const QString& address, qint64 nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Addresses quiet for a minute are forgotten (a flood from many
  // addresses keeps at most the last minute's).
  if (addresses_.size() > 10000) addresses_.clear();
  std::deque<qint64>& times = addresses_[address];
  while (!times.empty() && times.front() <= nowMs - 60000) times.pop_front();
  if (static_cast<int>(times.size()) >= rules_.perAddress) return false;
  times.push_back(nowMs);
  return true;
}

int TLoginGuard::LockedFor(const QString& name, qint64 nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = names_.constFind(name);
  if (it == names_.cend() || it->lockedUntil <= nowMs) return 0;
  // Rounds up, so 1500 ms left reports 2 seconds.
  return static_cast<int>((it->lockedUntil - nowMs + 999) / 1000);
}

bool TLoginGuard::Failed(const QString& name, qint64 nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (names_.size() > 10000) {
    for (auto it = names_.begin(); it != names_.end();) it = it->lockedUntil <= nowMs ? names_.erase(it) : std::next(it);
  }
  TName& n = names_[name];
  // A lock that has run out restarts the name at zero failures.
  if (n.lockedUntil > 0 && n.lockedUntil <= nowMs) n = TName();
  if (++n.failures < rules_.failures) return false;
  // The count resets when the lock starts, so the name gets a full count of tries again once the
  // lock ends.
  n.failures = 0;
  n.lockedUntil = nowMs + qint64(rules_.lockSeconds) * 1000;
  return true;
}

void TLoginGuard::Succeeded(const QString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  names_.remove(name);
}

TOperator FindOperator(const QString& login) {
  TOperator op;
  const QString text = login.trimmed();
  if (text.isEmpty()) return op;
  PResultSet rs = DM().RunSql("select operid,opername,psw,rights,isstop from operinfo where operid=:id", {text});
  // Falls back to the name only when no operator has that ID; the ordering by operid picks the
  // lowest matching one.
  if (!rs) rs = DM().RunSql("select operid,opername,psw,rights,isstop from operinfo where opername=:n order by operid limit 1", {text});
  if (!rs) return op;
  op.found = true;
  op.operid = rs->Str("operid");
  op.opername = rs->Str("opername");
  op.hash = rs->Str("psw");
  op.rights = app::SplitRights(rs->Str("rights"));
  op.stopped = rs->Bool("isstop");
  return op;
}

TCheck CheckPassword(const TOperator& op, const QString& password) {
  // One check at a time: each takes the hash's memory (64 MiB) for a tenth
  // of a second.
  static std::mutex one;
  static const QString dummy = oper::HashPassword(QStringLiteral("tavisale-web"));
  std::lock_guard<std::mutex> lock(one);
  if (!op.found || op.hash.isEmpty()) {
    // Verifying against a dummy hash spends the same time as a real check, whether the operator is
    // missing or has no password.
    oper::VerifyPassword(password, dummy);
    return op.found ? TCheck::NoPassword : TCheck::Wrong;
  }
  if (!oper::VerifyPassword(password, op.hash)) return TCheck::Wrong;
  // The password is checked before the stopped flag, so Stopped is returned only for a correct
  // password.
  return op.stopped ? TCheck::Stopped : TCheck::Ok;
}

}  // namespace web
