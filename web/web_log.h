#pragma once
// The dashboard's log: every login, lock-out and refused request goes to the
// system log (syslog, "tavisale-web"); logins and lock-outs as
// authentication messages. Also to stderr when asked (tests and a run in
// the foreground read it there).
#include <QString>
#include <functional>

namespace web {

enum class TLogKind { Auth, Request, Error, Info };

void OpenLog(bool toStderr);
void Log(TLogKind kind, const QString& text);
// Hears every line besides the system log (tests); empty: none.
void SetLogHook(std::function<void(TLogKind, const QString&)> hook);

}  // namespace web
