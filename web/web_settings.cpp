/*
 * Turns section [web] of an ini file into TWebSettings and judges whether they may be served: Read
 * resolves file names against the program directory, Refusal checks the result, and IsLoopback
 * decides where plain HTTP is allowed.
 */
#include "web_settings.h"

#include <arpa/inet.h>

#include <QDir>

#include "ini_file.h"

namespace web {

TWebSettings TWebSettings::Read(const IniFile& ini, const QString& home) {
  const QString sec = "web";
  TWebSettings s;
  s.listen = ini.ReadString(sec, "listen", s.listen).trimmed();
  // A key that is present but blank also listens on every address.
  if (s.listen.isEmpty()) s.listen = "0.0.0.0";
  const int port = ini.ReadInteger(sec, "port", s.port);
  s.port = port >= 1 && port <= 65535 ? port : 8443;
  const int minutes = ini.ReadInteger(sec, "sessionminutes", s.sessionMinutes);
  s.sessionMinutes = minutes >= 5 && minutes <= 10080 ? minutes : 480;
  s.https = ini.ReadBool(sec, "https", true);
  const QDir dir(home);
  const QString cert = ini.ReadString(sec, "certificate", QString()).trimmed();
  const QString key = ini.ReadString(sec, "key", QString()).trimmed();
  s.selfSigned = cert.isEmpty() && key.isEmpty();
  // The fixed pair is used only when both names are absent; with just one given, both paths stay
  // empty, and Refusal reports that while https is on.
  if (s.selfSigned) {
    s.certificate = dir.absoluteFilePath("web/cert.pem");
    s.key = dir.absoluteFilePath("web/key.pem");
  } else if (!cert.isEmpty() && !key.isEmpty()) {
    // Relative names join `home`, then cleanPath folds "..": "../c.pem" under /opt/shop gives
    // /opt/c.pem.
    s.certificate = QDir::cleanPath(dir.absoluteFilePath(cert));
    s.key = QDir::cleanPath(dir.absoluteFilePath(key));
  }  // one of the two alone: refused
  return s;
}

QString TWebSettings::Refusal() const {
  if (!https && !IsLoopback(listen))
    return QString::fromUtf8("[web] https=0（不加密的 HTTP）只能用于本机地址（listen=127.0.0.1），现为 %1").arg(listen);
  if (https && !selfSigned && (certificate.isEmpty() || key.isEmpty()))
    return QString::fromUtf8("[web] 的 certificate 和 key 要一起设置");
  return QString();
}

bool IsLoopback(const QString& address) {
  const QString a = address.trimmed();
  if (a.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QByteArray b = a.toLatin1();
  in_addr v4{};
  if (inet_pton(AF_INET, b.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, b.constData(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace web
