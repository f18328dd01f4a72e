// The cash drawer through stand-in devices: a plain file and a FIFO for the
// parallel port, a pseudo-terminal pair for the serial port, a script for the
// program type, and for the receipt printer a small IPP server of the test's
// own (no CUPS scheduler runs on the build machines) that answers the job
// requests libcups sends and keeps the document it receives.
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <mutex>
#include <thread>

#include "money_box.h"
#include "serial_port.h"
#include "sys_set.h"
#include "tavi_fixture.h"

// Lets gtest print a QString in failure messages as quoted UTF-8 text instead of raw bytes; gtest
// uses a PrintTo overload it can find for the value's type.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// Builds a QString from a UTF-8 literal, so the non-ASCII messages below compare exactly whatever
// the local 8-bit codec is.
QString U(const char* s) { return QString::fromUtf8(s); }
// The length is given because the literal holds a zero byte; without it, QByteArray would stop at
// that byte and keep only two.
const QByteArray kPulse("\x1b\x70\x00\x3c\x3f", 5);

// Polls in 50 ms steps and appends whatever arrives until at least `want` bytes are in or `ms`
// runs out. On timeout it returns the shorter result, so the caller's comparison fails instead of
// hanging. A read takes up to 64 bytes, so the result can also be longer than `want`.
QByteArray ReadFd(int fd, int want, int ms = 3000) {
  QByteArray out;
  QDeadlineTimer dl(ms);
  while (out.size() < want && !dl.hasExpired()) {
    pollfd p{fd, POLLIN, 0};
    // A read happens only after POLLIN, so even a blocking descriptor such as the pty master does
    // not stall past the deadline.
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) out.append(buf, n);
    }
  }
  return out;
}

// The drawer program may still be running when OpenMoneyBox returns, so the file is polled every
// 20 ms. An empty QByteArray means nothing arrived within `ms`.
QByteArray WaitFile(const QString& path, int ms = 5000) {
  QDeadlineTimer dl(ms);
  while (!dl.hasExpired()) {
    QFile f(path);
    // A file that exists but is still empty counts as not written yet, so the loop keeps waiting.
    if (f.open(QIODevice::ReadOnly) && f.size() > 0) return f.readAll();
    QThread::msleep(20);
  }
  return QByteArray();
}
// What the stand-in IPP server saw.
struct IppSeen {
  // Every operation code in arrival order, across all connections. The test checks the last two.
  std::vector<int> ops;
  // Overwritten by each request that carries the attribute; a later request without it keeps the
  // earlier value.
  QString jobName;
  QString format;
  QString resource;
  // Appended from every request, so the bytes of several documents would run together.
  QByteArray document;
};

// Answers IPP requests on 127.0.0.1 until the client hangs up: every
// operation succeeds, a job gets the id 7; the document after the IPP
// message of a Send-Document is kept.
class IppStandIn {
 public:
  // The zeroed address has port 0, so the kernel picks a free loopback port, and getsockname reads
  // it back. The thread starts last because Serve needs fd_, and Handle builds URIs from port_.
  IppStandIn() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // shutdown before close makes the blocking accept in Serve return with an error. Serve then
  // returns and join can finish.
  ~IppStandIn() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }
  // Returns a copy taken under the mutex, because the serving thread may still be writing seen_.
  IppSeen Seen() {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }

 private:
  // Serves one connection at a time: requests on it are handled until Handle returns false, then
  // it is closed and the next one is accepted. The loop ends when accepting fails.
  void Serve() {
    for (;;) {
      http_t* http = httpAcceptConnection(fd_, 1);
      if (!http) return;
      while (Handle(http)) {
      }
      httpClose(http);
    }
  }
  // Handles one POST carrying an IPP message. Returning true keeps the connection open for the
  // client's next request on the same connection.
  bool Handle(http_t* http) {
    char resource[1024];
    // Any other state, such as GET or a closed connection, ends the connection. resource receives
    // the request path, such as "/printers/till".
    const http_state_t st = httpReadRequest(http, resource, sizeof resource);
    if (st != HTTP_STATE_POST) return false;
    http_status_t hs;
    // httpUpdate reads one header field per call and reports CONTINUE until the header is
    // complete.
    while ((hs = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (hs != HTTP_STATUS_OK) return false;
    // A client that sent "Expect: 100-continue" waits for this interim answer before sending the
    // body.
    if (httpGetExpect(http) == HTTP_STATUS_CONTINUE) httpWriteResponse(http, HTTP_STATUS_CONTINUE);
    ipp_t* req = ippNew();
    ipp_state_t is;
    // IPP_STATE_DATA means the IPP message is complete; whatever follows in the body is the
    // document.
    while ((is = ippRead(http, req)) != IPP_STATE_DATA)
      if (is == IPP_STATE_ERROR) {
        ippDelete(req);
        return false;
      }
    QByteArray doc;
    char buf[512];
    ssize_t n;
    while ((n = httpRead2(http, buf, sizeof buf)) > 0) doc.append(buf, static_cast<int>(n));
    {
      std::lock_guard<std::mutex> l(m_);
      seen_.ops.push_back(ippGetOperation(req));
      seen_.resource = QString::fromUtf8(resource);
      if (ipp_attribute_t* a = ippFindAttribute(req, "job-name", IPP_TAG_NAME))
        seen_.jobName = QString::fromUtf8(ippGetString(a, 0, nullptr));
      if (ipp_attribute_t* a = ippFindAttribute(req, "document-format", IPP_TAG_MIMETYPE))
        seen_.format = QString::fromUtf8(ippGetString(a, 0, nullptr));
      seen_.document += doc;
    }
    // ippNewResponse carries over the request id and the charset and language attributes from the
    // request.
    ipp_t* resp = ippNewResponse(req);
    ippSetStatusCode(resp, IPP_STATUS_OK);
    // Get-Printer-Attributes gets a queue description. Every other operation is answered as a job
    // operation.
    if (ippGetOperation(req) == IPP_OP_GET_PRINTER_ATTRIBUTES) {
      // The queue as a scheduler describes it.
      const QByteArray uri = QString("ipp://127.0.0.1:%1/printers/till").arg(port_).toUtf8();
      ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "till");
      ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.constData());
      ippAddString(resp, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, "socket://127.0.0.1:9100");
      ippAddInteger(resp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
      ippAddBoolean(resp, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddInteger(resp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_LOCAL);
    } else {
      // The same job id is returned every time, so Create-Job and Send-Document agree without any
      // bookkeeping.
      ippAddInteger(resp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
      ippAddInteger(resp, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
    }
    ippDelete(req);
    // Clears the fields left from the request, so they are not sent back as response headers.
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    // A fixed length is set so the client reads exactly the encoded response.
    httpSetLength(http, ippLength(resp));
    if (httpWriteResponse(http, HTTP_STATUS_OK) < 0) {
      ippDelete(resp);
      return false;
    }
    while ((is = ippWrite(http, resp)) != IPP_STATE_DATA)
      if (is == IPP_STATE_ERROR) break;
    httpFlushWrite(http);
    ippDelete(resp);
    // True only when the whole response was written, so a failed write closes the connection.
    return is == IPP_STATE_DATA;
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  IppSeen seen_;
};
}  // namespace

// SetUp turns the drawer on for every test. TearDown closes the serial port, so a port opened in
// one test is not still open in the next.
class MoneyBoxTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    SysSet().FUseMoneyBox = true;
  }
  void TearDown() override {
    com_close();
    TaviTest::TearDown();
  }
};

TEST_F(MoneyBoxTest, PulseBytes) { EXPECT_EQ(MoneyBoxPulse(), kPulse); }

// When the drawer is off, OpenMoneyBox reports success and shows no message, even though type 2
// points at a file that does not exist.
TEST_F(MoneyBoxTest, OffDoesNothing) {
  SysSet().FUseMoneyBox = false;
  SysSet().FMoneyBoxType = 2;
  SysSet().FOpenMoneyBoxFile = Home() + "nothing";
  EXPECT_TRUE(OpenMoneyBox());
  EXPECT_TRUE(messages.empty());
  SysSet().FUseMoneyBox = true;
  SysSet().FMoneyBoxType = 7;  // unknown type
  // An empty string means no error, so an unknown type also does nothing and does not fail.
  EXPECT_TRUE(OpenMoneyBoxWith(SysSet()).isEmpty());
}

TEST_F(MoneyBoxTest, ParallelDeviceGetsThePulse) {
  SysSet().FMoneyBoxType = 0;
  // Port index 1 is resolved through the LptDevice2 key, as the following lines show.
  SysSet().FMoneyBoxPort = 1;
  EXPECT_EQ(ParallelDevicePath(0), "/dev/lp0");
  // A plain file stands in for the device.
  const QString dev = Home() + "lp1";
  // Creates the empty file first; the pulse must land in an existing file.
  QFile(dev).open(QIODevice::WriteOnly);
  SysSet().Ini().WriteString("PrintSet", "LptDevice2", dev);
  EXPECT_EQ(ParallelDevicePath(1), dev);
  EXPECT_TRUE(OpenMoneyBox());
  QFile f(dev);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), kPulse);

  // A FIFO with a reader, as a character device behaves.
  const QString fifo = Home() + "lpfifo";
  // The reader is opened first, non-blocking. A writer opening a FIFO with no reader would block
  // or fail instead of delivering the pulse.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const int rd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  SysSet().Ini().WriteString("PrintSet", "LptDevice2", fifo);
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), QString());
  EXPECT_EQ(ReadFd(rd, 5), kPulse);
  ::close(rd);

  // A missing device is a failure, and no file is made in its place.
  const QString missing = Home() + "nolp";
  SysSet().Ini().WriteString("PrintSet", "LptDevice2", missing);
  EXPECT_FALSE(OpenMoneyBox());
  EXPECT_EQ(LastText(), U("打开钱箱失败！"));
  // The device is opened without creating it, so a wrong path does not leave a regular file
  // behind.
  EXPECT_FALSE(QFile::exists(missing));
  // A negative port index has no device at all, and the same failure text comes back.
  SysSet().FMoneyBoxPort = -1;
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("打开钱箱失败！"));
}

TEST_F(MoneyBoxTest, SerialPortGetsThePulse) {
  int master = -1, slave = -1;
  char name[128];
  // Bytes written to the slave side, whose path is `name`, can be read on the master.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  SysSet().FMoneyBoxType = 1;
  SysSet().FMoneyBoxPort = 0;
  // Not opened yet: failure.
  com_close();
  // The serial port has not been opened by InitMoneyBoxSerial yet, so sending fails.
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("打开钱箱失败！"));
  SysSet().Ini().WriteString("PrintSet", "ComDevice1", QString::fromLocal8Bit(name));
  ASSERT_TRUE(InitMoneyBoxSerial());
  EXPECT_TRUE(OpenMoneyBox());
  EXPECT_EQ(ReadFd(master, 5), kPulse);
  ::close(slave);
  ::close(master);
}

TEST_F(MoneyBoxTest, ProgramFileRunsWithoutShell) {
  SysSet().FMoneyBoxType = 2;
  const QString out = Home() + "opened.txt";
  // The script writes opened.txt next to itself, through dirname of $0.
  const QString script = Home() + "open drawer.sh";  // a space: no shell splits it
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf 'pulse' > \"$(dirname \"$0\")/opened.txt\"\n");
  }
  // The owner-execute bit is set, because the program is run directly rather than through a shell.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  SysSet().FOpenMoneyBoxFile = script;
  EXPECT_TRUE(OpenMoneyBox());
  EXPECT_EQ(WaitFile(out), QByteArray("pulse"));

  SysSet().FOpenMoneyBoxFile = Home() + "missing.sh";
  EXPECT_FALSE(OpenMoneyBox());
  EXPECT_EQ(LastText(), U("指定打开钱箱文件不存在！"));
  SysSet().FOpenMoneyBoxFile = "";
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("指定打开钱箱文件不存在！"));
  // A file that cannot be run.
  const QString plain = Home() + "plain.txt";
  QFile(plain).open(QIODevice::WriteOnly);
  SysSet().FOpenMoneyBoxFile = plain;
  // An existing file that cannot be executed gives the general failure text, not the missing-file
  // one.
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("打开钱箱失败！"));
}

TEST_F(MoneyBoxTest, ReceiptPrinterFailureShowsTheStatusNumber) {
  SysSet().FMoneyBoxType = 3;
  SysSet().FSmallPrintIdx = -1;  // no printer chosen
  EXPECT_FALSE(OpenMoneyBox());
  // With no printer chosen, the message carries IPP_STATUS_ERROR_NOT_FOUND as a number.
  EXPECT_EQ(LastText(), U("错误： ") + QString::number(IPP_STATUS_ERROR_NOT_FOUND));
  // A scheduler that does not answer.
  cupsSetServer("127.0.0.1:9");
  int err = 0;
  EXPECT_FALSE(SendRawPrintJob("till", U("正在打开钱箱..."), MoneyBoxPulse(), &err));
  EXPECT_NE(err, 0);
  // Passing nullptr restores the default server, so later tests do not inherit this address.
  cupsSetServer(nullptr);
}

TEST_F(MoneyBoxTest, ReceiptPrinterGetsARawJobWithThePulse) {
  IppStandIn server;
  // Points libcups at the local server for this test only; it is reset right after the job is
  // sent.
  cupsSetServer(QString("127.0.0.1:%1").arg(server.Port()).toUtf8().constData());
  int err = -1;
  EXPECT_TRUE(SendRawPrintJob("till", U("正在打开钱箱..."), MoneyBoxPulse(), &err)) << cupsLastErrorString();
  EXPECT_EQ(err, 0);
  cupsSetServer(nullptr);
  // Read after SendRawPrintJob has returned; the server stays alive until the end of the test's
  // scope.
  const IppSeen seen = server.Seen();
  // The queue is looked up first, then the job is made and its document sent.
  ASSERT_GE(seen.ops.size(), 2u);
  EXPECT_EQ(seen.ops[seen.ops.size() - 2], IPP_OP_CREATE_JOB);
  EXPECT_EQ(seen.ops.back(), IPP_OP_SEND_DOCUMENT);
  EXPECT_EQ(seen.resource, "/printers/till");
  EXPECT_EQ(seen.jobName, U("正在打开钱箱..."));
  // The raw format means the pulse bytes reach the device unchanged, which the next check
  // confirms.
  EXPECT_EQ(seen.format, "application/vnd.cups-raw");
  EXPECT_EQ(seen.document, kPulse);
}
