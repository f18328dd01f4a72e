#pragma once
// Section [web] of Setup.ini: where the dashboard listens and its
// certificate.
//   [web]
//   listen=0.0.0.0          ; address to listen on (all of the machine's by default)
//   port=8443
//   certificate=            ; PEM files; empty: web/cert.pem and web/key.pem of the
//   key=                    ; shop, made (self-signed) at the first start
//   https=1                 ; 0: plain HTTP, allowed on a loopback address only
//   sessionminutes=480      ; how long a login lasts
#include <QString>

class IniFile;

namespace web {

struct TWebSettings {
  QString listen = "0.0.0.0";
  int port = 8443;
  QString certificate;  // absolute paths once resolved
  QString key;
  bool https = true;
  int sessionMinutes = 480;
  // Whether the certificate and key are the shop's own self-signed pair.
  bool selfSigned = false;

  // Reads [web]; relative file names are below the program directory
  // `home`. A port outside 1..65535 reads as 8443, a session outside
  // 5..10080 minutes as 480.
  static TWebSettings Read(const IniFile& ini, const QString& home);
  // Why the settings cannot be served, or empty: plain HTTP on an address
  // that is not the loopback, a certificate without its key.
  QString Refusal() const;
};

// Whether an address (text) is a loopback address: 127.0.0.0/8, ::1,
// "localhost".
bool IsLoopback(const QString& address);

}  // namespace web
