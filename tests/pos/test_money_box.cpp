// The cash drawer through stand-in devices: a plain file and a FIFO for the
// parallel port, a pseudo-terminal pair for the serial port, a script for the
// program type. No CUPS scheduler runs on the build machines: the printer type
// is tested up to the job request and its failure message.
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "money_box.h"
#include "serial_port.h"
#include "sys_set.h"
#include "tavi_fixture.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QByteArray kPulse("\x1b\x70\x00\x3c\x3f", 5);

QByteArray ReadFd(int fd, int want, int ms = 3000) {
  QByteArray out;
  QDeadlineTimer dl(ms);
  while (out.size() < want && !dl.hasExpired()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) out.append(buf, n);
    }
  }
  return out;
}

QByteArray WaitFile(const QString& path, int ms = 5000) {
  QDeadlineTimer dl(ms);
  while (!dl.hasExpired()) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.size() > 0) return f.readAll();
    QThread::msleep(20);
  }
  return QByteArray();
}
}  // namespace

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

TEST_F(MoneyBoxTest, OffDoesNothing) {
  SysSet().FUseMoneyBox = false;
  SysSet().FMoneyBoxType = 2;
  SysSet().FOpenMoneyBoxFile = Home() + "nothing";
  EXPECT_TRUE(OpenMoneyBox());
  EXPECT_TRUE(messages.empty());
  SysSet().FUseMoneyBox = true;
  SysSet().FMoneyBoxType = 7;  // unknown type
  EXPECT_TRUE(OpenMoneyBoxWith(SysSet()).isEmpty());
}

TEST_F(MoneyBoxTest, ParallelDeviceGetsThePulse) {
  SysSet().FMoneyBoxType = 0;
  SysSet().FMoneyBoxPort = 1;
  EXPECT_EQ(ParallelDevicePath(0), "/dev/lp0");
  // A plain file stands in for the device.
  const QString dev = Home() + "lp1";
  QFile(dev).open(QIODevice::WriteOnly);
  SysSet().Ini().WriteString("PrintSet", "LptDevice2", dev);
  EXPECT_EQ(ParallelDevicePath(1), dev);
  EXPECT_TRUE(OpenMoneyBox());
  QFile f(dev);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), kPulse);

  // A FIFO with a reader, as a character device behaves.
  const QString fifo = Home() + "lpfifo";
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
  EXPECT_FALSE(QFile::exists(missing));
  SysSet().FMoneyBoxPort = -1;
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("打开钱箱失败！"));
}

TEST_F(MoneyBoxTest, SerialPortGetsThePulse) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  SysSet().FMoneyBoxType = 1;
  SysSet().FMoneyBoxPort = 0;
  // Not opened yet: failure.
  com_close();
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
  const QString script = Home() + "open drawer.sh";  // a space: no shell splits it
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf 'pulse' > \"$(dirname \"$0\")/opened.txt\"\n");
  }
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
  EXPECT_EQ(OpenMoneyBoxWith(SysSet()), U("打开钱箱失败！"));
}

TEST_F(MoneyBoxTest, ReceiptPrinterFailureShowsTheStatusNumber) {
  SysSet().FMoneyBoxType = 3;
  SysSet().FSmallPrintIdx = -1;  // no printer chosen
  EXPECT_FALSE(OpenMoneyBox());
  EXPECT_EQ(LastText(), U("错误： ") + QString::number(IPP_STATUS_ERROR_NOT_FOUND));
  // A scheduler that does not answer.
  cupsSetServer("127.0.0.1:9");
  int err = 0;
  EXPECT_FALSE(SendRawPrintJob("till", U("正在打开钱箱..."), MoneyBoxPulse(), &err));
  EXPECT_NE(err, 0);
  cupsSetServer(nullptr);
}
