#pragma once
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Operators: passwords, login, rights and the operator postings. No widgets
// here but the two rights walkers.
namespace oper {

// Argon2id hash of a password; the empty password is kept as the empty text
// ("no password", as the administrator has at first use).
QString HashPassword(const QString& password);
// Whether a typed password matches a stored value (NULL or empty: the empty
// password only).
bool VerifyPassword(const QString& typed, const QString& stored);

enum class LoginResult { Ok, NoOperator, WrongPassword, Stopped };

// Checks an operator's password and state; on success sets the current
// operator and rights and writes the log entry "操作员登录".
LoginResult Login(const QString& operId, const QString& password);

// Whether the current operator's password is this one (the screen lock).
bool CheckCurrentPassword(const QString& typed);

// Stored rights text: the ids each followed by CR LF, the last by CR.
QString RightsText(const QStringList& ids);

struct Operator {
  QString operid, opername, tel, remark, password;
  QString rights;  // stored layout
};

// Adds an operator; false with the message text when the id is taken.
bool AddOperator(const Operator& o, QString* message);
// Updates name, telephone, remark, rights; the password only when
// `changePassword` (the editor leaves it alone when both boxes stay empty).
void UpdateOperator(const Operator& o, bool changePassword);
// Why an operator cannot be deleted ("系统管理员不能删除！", "操作员已产生记录不能删除！"),
// or empty when it can.
QString DeleteRefusal(const QString& operId);
void DeleteOperator(const QString& operId);
void SetOperatorStop(const QString& operId, bool stop);
// Changes the current operator's password after the old one verified.
// Returns the message to show.
QString ChangePassword(const QString& oldPsw, const QString& newPsw, const QString& confirm, bool* ok);

}  // namespace oper

// Enables every control and menu action below `owner` whose tag is above 99
// by the current rights; others are left alone.
void ApplyRights(QObject* owner);
// At the start of a navigation button's click: false (silently) when the
// button's tag is a right the operator does not hold.
bool CheckRight(const QObject* button);
// Whether the current operator holds a right.
bool HasRight(int right);
