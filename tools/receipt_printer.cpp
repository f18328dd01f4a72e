// A stand-in receipt printer for tests and support: listens like an ESC/POS
// network printer on port 9100, or reads a FIFO (named pipe) as a printer
// device, and writes every job it receives as readable text (GB18030 text,
// cut, drawer pulse, Chinese mode).
//
//   tavi-receipt-printer [--host 127.0.0.1] [--port 9100] [--out FILE] [--jobs N]
//   tavi-receipt-printer --fifo PATH [--out FILE] [--jobs N]
//
// --port 0 picks a free port. The first line on stdout is "listening HOST:PORT"
// (or "listening PATH"). A FIFO is made when the path does not exist; one job
// is what a writer sends between opening and closing it (the program's device
// target, e.g. "/tmp/receipt.fifo").
// Each job is written as
//   === 小票 N ===
//   ...the printed lines, "<<切纸>>" and "<<钱箱>>" where they happen...
//   === 汉字模式:开 切纸:1 钱箱:1 ===
// followed by one "错误：..." line per command it did not understand.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "escpos.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QString Render(const escpos::TDecoded& d, int number) {
  QString s = U("=== 小票 %1 ===\n").arg(number);
  for (const QString& l : d.Lines) s += l + '\n';
  s += U("=== 汉字模式:%1 切纸:%2 钱箱:%3 ===\n").arg(d.ChineseMode ? U("开") : U("关")).arg(d.Cuts).arg(d.DrawerPulses);
  for (const QString& e : d.Errors) s += U("错误：") + e + '\n';
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  QString host = "127.0.0.1";
  int port = 9100;
  QString out;
  int jobs = -1;
  QString fifo;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    const QString v = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
    if (a == "--host") host = v, ++i;
    else if (a == "--port") port = v.toInt(), ++i;
    else if (a == "--out") out = v, ++i;
    else if (a == "--jobs") jobs = v.toInt(), ++i;
    else if (a == "--fifo") fifo = v, ++i;
    else {
      std::fprintf(stderr,
                   "usage: %s [--host ADDR] [--port N] [--out FILE] [--jobs N]\n"
                   "       %s --fifo PATH [--out FILE] [--jobs N]\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  // One job as readable text, to stdout or appended to the output file.
  const auto write = [&out](const QByteArray& job, int n) {
    const QByteArray text = Render(escpos::Decode(job), n).toUtf8();
    if (out.isEmpty()) {
      std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
      std::fflush(stdout);
      return true;
    }
    // Written whole and renamed into place: a reader never sees half a job.
    QFile f(out);
    QByteArray all;
    if (f.open(QIODevice::ReadOnly)) all = f.readAll();
    f.close();
    QFile tmp(out + ".part");
    if (!tmp.open(QIODevice::WriteOnly) || tmp.write(all + text) != all.size() + text.size()) return false;
    tmp.close();
    return ::rename(QFile::encodeName(out + ".part").constData(), QFile::encodeName(out).constData()) == 0;
  };
  // Everything until the sender closes: one job.
  const auto readJob = [](int fd) {
    QByteArray job;
    char buf[4096];
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      job.append(buf, r);
    }
    return job;
  };

  if (!fifo.isEmpty()) {
    const QByteArray path = QFile::encodeName(fifo);
    struct stat st{};
    if (::stat(path.constData(), &st) != 0) {
      if (::mkfifo(path.constData(), 0600) != 0) {
        std::fprintf(stderr, "cannot make FIFO %s: %s\n", path.constData(), std::strerror(errno));
        return 1;
      }
    } else if (!S_ISFIFO(st.st_mode)) {
      std::fprintf(stderr, "%s is not a FIFO\n", path.constData());
      return 2;
    }
    std::printf("listening %s\n", path.constData());
    std::fflush(stdout);
    for (int n = 1; jobs < 0 || n <= jobs; ++n) {
      // Waits for a writer, as a printer device waits for a job.
      const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) {
          --n;
          continue;
        }
        return 1;
      }
      const QByteArray job = readJob(fd);
      ::close(fd);
      if (job.isEmpty()) {  // opened and closed without a byte: no job
        --n;
        continue;
      }
      if (!write(job, n)) return 1;
    }
    return 0;
  }

  const int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr) != 1) {
    std::fprintf(stderr, "bad address %s\n", host.toLocal8Bit().constData());
    return 2;
  }
  if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 8) != 0) {
    std::fprintf(stderr, "cannot listen on %s:%d: %s\n", host.toLocal8Bit().constData(), port, std::strerror(errno));
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening %s:%d\n", host.toLocal8Bit().constData(), ntohs(addr.sin_port));
  std::fflush(stdout);
  for (int n = 1; jobs < 0 || n <= jobs; ++n) {
    const int c = ::accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) {
        --n;
        continue;
      }
      return 1;
    }
    // A job ends when the sender closes the connection, as with port 9100.
    const QByteArray job = readJob(c);
    ::close(c);
    if (!write(job, n)) return 1;
  }
  ::close(srv);
  return 0;
}
