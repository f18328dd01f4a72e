/*
 * Turns a filled receipt into fixed-width text lines, wraps them in an ESC/POS job and delivers
 * the job to a CUPS queue, a device file or a TCP host. LayoutReceipt builds its lines with the
 * helpers Wrap, LeftRight, Centered and RightCols, which measure width in printer columns rather
 * than characters. BuildReceiptJob encodes those lines, and SendReceiptJob picks a route from the
 * form of the target text. Each sender returns failure text, empty on success.
 */
#include "raw_receipt.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "escpos.h"
#include "money_box.h"
#include "sys_set.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Splits text into pieces of at most `cols` columns.
QStringList Wrap(const QString& text, int cols) {
  QStringList out;
  QString cur;
  int w = 0;
  for (const QChar* p = text.constData(), *e = p + text.size(); p < e; ++p) {
    const int len = (p->isHighSurrogate() && p + 1 < e) ? 2 : 1;
    const int cw = p->unicode() < 0x80 ? 1 : 2;
    if (w + cw > cols && !cur.isEmpty()) {
      out << cur;
      cur.clear();
      w = 0;
    }
    cur.append(p, len);
    w += cw;
    // Steps over the low half of a pair so it is not measured a second time.
    p += len - 1;
  }
  if (!cur.isEmpty() || out.isEmpty()) out << cur;
  return out;
}

// Negative counts give no spaces, so a field wider than its slot pushes the line wider instead of
// failing.
QString Spaces(int n) { return QString(qMax(0, n), QLatin1Char(' ')); }

// `left` and `right` on one line, `right` ending at the last column; when they
// do not fit, `left` wraps and `right` gets a line of its own.
void LeftRight(QStringList& out, const QString& left, const QString& right, int cols) {
  // At least one space must separate the two parts. Example at 32 columns with a left part of 10
  // and a right part of 6: 10+1+6 ≤ 32, so 16 spaces go between them on the left part's last line.
  const int rw = escpos::TextColumns(right);
  QStringList l = Wrap(left, cols);
  const int lastW = escpos::TextColumns(l.last());
  if (lastW + 1 + rw <= cols) {
    l.last() += Spaces(cols - lastW - rw) + right;
    out << l;
  } else {
    out << l << Spaces(cols - rw) + right;
  }
}

void Centered(QStringList& out, const QString& text, int cols) {
  // Blank pieces are skipped, so an empty title or footer adds no lines. Each wrapped line is
  // padded by half the free columns, rounded down, so an odd column left over falls on the right.
  for (const QString& piece : text.split('/')) {
    if (piece.trimmed().isEmpty()) continue;
    for (const QString& l : Wrap(piece.trimmed(), cols)) out << Spaces((cols - escpos::TextColumns(l)) / 2) + l;
  }
}

// Fields right-aligned in fixed widths.
QString RightCols(const QStringList& fields, const QList<int>& widths) {
  // `widths` needs an entry for every field; each field is preceded by the spaces that fill its
  // width.
  QString s;
  for (int i = 0; i < fields.size(); ++i) s += Spaces(widths[i] - escpos::TextColumns(fields[i])) + fields[i];
  return s;
}

// Sockets are written with MSG_NOSIGNAL: a printer that hangs up gives an
// error, not SIGPIPE.
bool WriteAll(int fd, const QByteArray& data, bool socket = false) {
  // write and send may take only part of the data, so the loop goes on from where the last call
  // stopped. EINTR retries; any other error returns false with errno left for the caller to
  // report.
  qsizetype done = 0;
  while (done < data.size()) {
    const size_t left = static_cast<size_t>(data.size() - done);
    const ssize_t n = socket ? ::send(fd, data.constData() + done, left, MSG_NOSIGNAL)
                             : ::write(fd, data.constData() + done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += n;
  }
  return true;
}

// A raw job to a network printer (host:9100): connect within 3 s, write,
// close. Returns the failure text.
QString SendTcp(const QString& host, int port, const QByteArray& job) {
  // Tries each resolved address in turn until one connects; that address gets the whole job, and
  // its write result is the answer, with no further addresses tried. `err` holds the last connect
  // failure.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int gai = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &res);
  if (gai != 0) return QString::fromLocal8Bit(::gai_strerror(gai));
  QString err = U("连接失败");
  for (addrinfo* a = res; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // The non-blocking connect is waited for with poll for up to 3 s; SO_ERROR gives the outcome,
    // and errno is set so the strerror below reports it.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, 3000);
      if (rc == 1) {
        int soErr = 0;
        socklen_t len = sizeof soErr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        rc = soErr == 0 ? 0 : -1;
        errno = soErr;
      } else {
        if (rc == 0) errno = ETIMEDOUT;
        rc = -1;
      }
    }
    if (rc != 0) {
      err = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      continue;
    }
    // Blocking writes with a 5 s limit each.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const bool ok = WriteAll(fd, job, true);
    // errno is taken before close, which could overwrite it.
    const int e = errno;
    ::close(fd);
    ::freeaddrinfo(res);
    return ok ? QString() : QString::fromLocal8Bit(std::strerror(e));
  }
  ::freeaddrinfo(res);
  return err;
}
}  // namespace

// Only 32, 42 and 48 are accepted as set; any other value falls back on FSmallStyle: 2 or more
// gives 42, below that 32.
int ReceiptColumns(const TSysSetCls& set) {
  if (set.FReceiptColumns == 32 || set.FReceiptColumns == 42 || set.FReceiptColumns == 48) return set.FReceiptColumns;
  return set.FSmallStyle >= 2 ? 42 : 32;
}

QStringList LayoutReceipt(const TReceiptData& r, int cols) {
  // Narrower widths are raised to 24 columns.
  cols = qMax(24, cols);
  QStringList out;
  const QString rule(cols, QLatin1Char('-'));
  Centered(out, r.Title, cols);
  out << U("单号：") + r.TransCode;
  out << U("时间：") + r.Time;
  out << U("收银员：") + r.Cashier;
  if (!r.Client.isEmpty()) out << Wrap(U("客户：") + r.Client, cols);
  out << rule;
  // Quantity, price and amount columns; the name has the lines above them.
  const int qw = 5;
  // Example at 32 columns: amount 9, price 32−5−9−4 = 14; the header gap is 32−4−5−14−9 = 0, so
  // the name heading meets the quantity column. At 42: amount 11, price 14, gap 8.
  const int aw = cols >= 42 ? 11 : 9;
  const int pw = cols - qw - aw - (cols >= 42 ? 12 : 4);
  out << U("商品") + Spaces(cols - 4 - qw - pw - aw) + RightCols({U("数量"), U("单价"), U("金额")}, {qw, pw, aw});
  // Each line: the name with colour and size (wrapped), then the numbers.
  for (const TReceiptLine& l : r.Lines) {
    QString name = l.Name;
    if (l.Gift) name += U("(赠)");
    const QString spec = (l.Color + " " + l.Size).trimmed();
    if (!spec.isEmpty()) name += " " + spec;
    out << Wrap(name, cols);
    const QString nums = RightCols({QString::number(l.Count), l.Price.ToString(2), l.Total.ToString(2)}, {qw, pw, aw});
    // The three fields take cols−4 or cols−12 columns, so the padding puts the amount at the last
    // column.
    out << Spaces(cols - escpos::TextColumns(nums)) + nums;
  }
  out << rule;
  LeftRight(out, U("合计："), r.Amount.ToString(2), cols);
  // Offers, the amount owed and the amount moved to the card appear only when non-zero; total,
  // paid and change always do.
  if (!r.Offers.IsZero()) LeftRight(out, U("优惠金额："), r.Offers.ToString(2), cols);
  LeftRight(out, U("支付金额："), r.Paid.ToString(2), cols);
  LeftRight(out, U("找零："), r.Change.ToString(2), cols);
  if (!r.UnPay.IsZero()) LeftRight(out, U("本单欠款："), r.UnPay.ToString(2), cols);
  if (!r.Fill.IsZero()) LeftRight(out, U("转存预付："), r.Fill.ToString(2), cols);
  out << rule;
  Centered(out, r.Footer, cols);
  return out;
}

QByteArray BuildReceiptJob(const QStringList& lines, bool openDrawer) {
  // The reserve is only an estimate. Init comes first; the drawer pulse goes before any text, and
  // the last newline ends the last line before the feed and cut.
  QByteArray job;
  job.reserve(lines.size() * 50 + 32);
  job += escpos::Init();
  if (openDrawer) job += MoneyBoxPulse();
  job += escpos::ChineseModeOn();
  job += escpos::ToGb18030(lines.join('\n'));
  job += '\n';
  job += escpos::FeedLines(4);
  job += escpos::Cut();
  return job;
}

QString SendReceiptJob(const QString& target, const QString& cupsQueue, const QByteArray& job) {
  QString t = target.trimmed();
  // An empty target or "cups:name" goes to CUPS; an empty target uses `cupsQueue`. Example:
  // "cups:front" sends to the queue "front".
  if (t.isEmpty() || t.startsWith("cups:")) {
    const QString queue = t.isEmpty() ? cupsQueue : t.mid(5);
    if (queue.isEmpty()) return U("未设置小票打印机");
    int err = 0;
    if (!SendRawPrintJob(queue, U("小票"), job, &err)) return U("小票打印机【") + queue + U("】错误： ") + QString::number(err);
    return QString();
  }
  if (t.startsWith('/')) {
    // A device is never created: a missing one is a failure. Opened without
    // waiting (a serial line without carrier, a FIFO nobody reads: ENXIO),
    // then written with blocking writes.
    const QByteArray path = QFile::encodeName(t);
    int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // A FIFO's reader may be between two jobs: a moment's grace.
    for (int i = 0; fd < 0 && errno == ENXIO && i < 20; ++i) {
      ::usleep(50000);
      fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd < 0) return U("无法打开小票打印机【") + t + U("】：") + QString::fromLocal8Bit(std::strerror(errno));
    const bool ok = WriteAll(fd, job);
    const int e = errno;
    if (::close(fd) != 0 || !ok) return U("写入小票打印机【") + t + U("】失败：") + QString::fromLocal8Bit(std::strerror(e));
    return QString();
  }
  const int colon = t.lastIndexOf(':');
  const QString host = colon > 0 ? t.left(colon) : t;
  bool portOk = true;
  const int port = colon > 0 ? t.mid(colon + 1).toInt(&portOk) : 9100;
  if (!portOk || port <= 0 || port > 65535) return U("小票打印机地址无效：") + t;
  const QString err = SendTcp(host, port, job);
  if (!err.isEmpty()) return U("小票打印机【") + t + U("】：") + err;
  return QString();
}
