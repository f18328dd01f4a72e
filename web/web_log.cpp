/*
 * Routes the dashboard's log lines to syslog, optionally to stderr, and to an optional hook, all
 * under one mutex so lines from request threads don't interleave. Syslog output starts only after
 * OpenLog, and each text is made one line first.
 */
#include "web_log.h"

#include <syslog.h>

#include <QDateTime>
#include <cstdio>
#include <mutex>

namespace web {
namespace {
std::mutex g_mutex;
bool g_stderr = false;
bool g_open = false;
std::function<void(TLogKind, const QString&)> g_hook;

// A line of the log holds no line breaks or control characters of what a
// client sent.
QString OneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  // Control characters become ?, so a newline sent by a client cannot start a forged log line.
  for (QChar c : text) out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar('?') : c;
  return out;
}
}  // namespace

void OpenLog(bool toStderr) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stderr = toStderr;
  // openlog runs only once; later calls change only the stderr choice.
  if (!g_open) openlog("tavisale-web", LOG_PID, LOG_DAEMON);
  g_open = true;
}

void SetLogHook(std::function<void(TLogKind, const QString&)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

void Log(TLogKind kind, const QString& text) {
  const QString line = OneLine(text);
  const QByteArray utf8 = line.toUtf8();
  std::lock_guard<std::mutex> lock(g_mutex);
  int priority = LOG_DAEMON | LOG_INFO;
  switch (kind) {
    case TLogKind::Auth: priority = LOG_AUTHPRIV | LOG_NOTICE; break;
    case TLogKind::Request: priority = LOG_DAEMON | LOG_WARNING; break;
    case TLogKind::Error: priority = LOG_DAEMON | LOG_ERR; break;
    case TLogKind::Info: break;
  }
  if (g_open) syslog(priority, "%s", utf8.constData());
  if (g_stderr) {
    const QByteArray when = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toUtf8();
    std::fprintf(stderr, "%s tavisale-web: %s\n", when.constData(), utf8.constData());
    std::fflush(stderr);
  }
  // The hook runs while g_mutex is held, so a hook that calls Log would block on that same mutex.
  if (g_hook) g_hook(kind, line);
}

}  // namespace web
