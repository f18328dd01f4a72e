#pragma once
// Talking to the dashboard as a browser or an attacker would: requests over
// TLS through the HTTP library's client, and raw bytes over a TLS socket.
#include <QByteArray>
#include <QString>

namespace webtest {

struct TRaw {
  bool connected = false;
  int status = 0;       // 0: no answer (the connection was closed first)
  QByteArray answer;    // status line, headers and body as read
  bool sentAll = false; // whether every byte could be written
};
// Sends `request` over TLS to 127.0.0.1:port and reads the answer until the
// server closes the connection or `seconds` pass.
TRaw RawTls(int port, const QByteArray& request, int seconds = 5);

// A free TCP port on 127.0.0.1.
int FreePort();

}  // namespace webtest
