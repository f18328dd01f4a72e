#pragma once
// Who may look: the shop's operators log in with their passwords (the
// stored Argon2id hashes); a login is a session, named by a random token
// in a cookie, that ends after a fixed time. Five wrong passwords in a row
// lock a login name for a while; one address that tries too many logins in
// a minute is refused for the rest of it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <iterator>
#include <mutex>

namespace web {

struct TSession {
  QString operid, opername;
  QStringList rights;
  qint64 expires = 0;  // ms since the epoch
  bool Has(int right) const { return rights.contains(QString::number(right)); }
};

class TSessions {
 public:
  explicit TSessions(int minutes) : minutes_(minutes) {}
  // A new session; its token (43 characters of base64url, 256 random bits).
  QString Create(const QString& operid, const QString& opername, const QStringList& rights, qint64 nowMs);
  // The session of a token that has not expired.
  bool Find(const QString& token, qint64 nowMs, TSession* out);
  void Remove(const QString& token);
  int Minutes() const { return minutes_; }
  // Whether a cookie value has the form of a token.
  static bool WellFormed(const QByteArray& token);
  // Sessions kept at most; a new one beyond them ends the oldest.
  static constexpr int kMax = 1000;

 private:
  std::mutex mutex_;
  QHash<QString, TSession> sessions_;
  int minutes_;
};

class TLoginGuard {
 public:
  struct TRules {
    int failures = 5;          // wrong passwords in a row that lock a name
    int lockSeconds = 900;     // for so long
    int perAddress = 20;       // logins one address may try in a minute
  };
  TLoginGuard() = default;
  explicit TLoginGuard(TRules rules) : rules_(rules) {}

  // Counts a login from an address; false when it tried too many this
  // minute.
  bool AdmitAddress(const QString& address, qint64 nowMs);
  // Seconds a name stays locked (0: not locked).
  int LockedFor(const QString& name, qint64 nowMs);
  // A wrong password for a name; true when this one locked it.
  bool Failed(const QString& name, qint64 nowMs);
  void Succeeded(const QString& name);
  const TRules& Rules() const { return rules_; }

 private:
  struct TName {
    int failures = 0;
    qint64 lockedUntil = 0;
  };
  std::mutex mutex_;
  TRules rules_;
  QHash<QString, TName> names_;
  QHash<QString, std::deque<qint64>> addresses_;
};

// The operator a login names: its ID, else its name (the first such
// operator). Reads the database; the caller holds the connection.
struct TOperator {
  bool found = false;
  QString operid, opername, hash;
  QStringList rights;
  bool stopped = false;
};
TOperator FindOperator(const QString& login);

enum class TCheck { Ok, Wrong, NoPassword, Stopped };
// Checks a password against the operator (Argon2id; an operator not found
// costs the same time as a wrong password). An operator without a password
// cannot log in from the network.
TCheck CheckPassword(const TOperator& op, const QString& password);

}  // namespace web
