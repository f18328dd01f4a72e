#include "web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <csignal>

namespace webtest {

// Returns 0 when bind or getsockname fails; the socket is closed before returning in every case.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

TRaw RawTls(int port, const QByteArray& request, int seconds) {
  // With SIGPIPE ignored, writing to a connection the server already closed makes SSL_write fail
  // instead of ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  TRaw out;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    // A refused connection leaves every field at its default: not connected, status 0, empty
    // answer.
    return out;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) == 1) {
    out.connected = true;
    qsizetype sent = 0;
    while (sent < request.size()) {
      // At most 16384 bytes go out per call. A failed write stops the loop, so sentAll reports a
      // short send.
      const int n = SSL_write(ssl, request.constData() + sent, static_cast<int>(std::min<qsizetype>(request.size() - sent, 16384)));
      if (n <= 0) break;
      sent += n;
    }
    out.sentAll = sent == request.size();
    QElapsedTimer clock;
    clock.start();
    char buf[16384];
    while (clock.elapsed() < seconds * 1000) {
      // Bytes OpenSSL has already decrypted do not show up on the socket, so poll only runs when
      // nothing is buffered. The 100 ms poll timeout lets the loop recheck the clock.
      if (SSL_pending(ssl) == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
      }
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      out.answer.append(buf, n);
      // A complete answer of a known length ends the wait.
      const int head = out.answer.indexOf("\r\n\r\n");
      if (head > 0) {
        const int cl = out.answer.toLower().indexOf("content-length:");
        if (cl > 0 && cl < head) {
          // The offset cl + 15 skips "content-length:" and the value runs up to that line's CRLF.
          // For "Content-Length: 5" with the blank line at offset 40, the loop stops once 49 bytes
          // are held.
          const int len = out.answer.mid(cl + 15, out.answer.indexOf("\r\n", cl) - cl - 15).trimmed().toInt();
          if (out.answer.size() >= head + 4 + len) break;
        }
      }
    }
  }
  // Discards queued OpenSSL errors so they do not surface in later TLS calls on this thread.
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  // In "HTTP/1.1 404 ..." the three digits sit at offsets 9 to 11. Any other start leaves status
  // at 0.
  if (out.answer.startsWith("HTTP/1.")) out.status = out.answer.mid(9, 3).toInt();
  return out;
}

}  // namespace webtest
