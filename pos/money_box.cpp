/*
 * Opens the cash drawer by sending the MoneyBoxPulse bytes through the interface the settings
 * pick: a parallel device file written directly, the serial port through com_send, a separately
 * started program, or a raw job to the receipt printer's CUPS queue. OpenMoneyBoxWith turns each
 * outcome into a message string, where empty means success, and OpenMoneyBox shows a non-empty one
 * as an error. The raw and PDF print helpers share one job sequence in SendPrintJob and differ
 * only in the document format they pass.
 */
#include "money_box.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <QProcess>

#include "msg.h"
#include "report.h"
#include "serial_port.h"
#include "sys_set.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// Writes in a loop because write may accept fewer bytes than asked for. An interrupted call
// (EINTR) is repeated and any other error stops the loop. Success needs both a clean close and
// every byte written: a 5-byte pulse with only 3 bytes written is a failure.
bool WriteDevice(const QString& path, const QByteArray& data) {
  // Never creates a file: a missing device is a failure.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += n;
  }
  const bool ok = ::close(fd) == 0 && done == data.size();
  return ok;
}
}  // namespace

QByteArray MoneyBoxPulse() { return QByteArray("\x1b\x70\x00\x3c\x3f", 5); }

// A non-empty [PrintSet] LptDevice<n> entry wins, and n is one more than the index. For example,
// index 0 reads LptDevice1 and otherwise falls back to /dev/lp0.
QString ParallelDevicePath(int portIndex) {
  const QString custom =
      SysSet().Ini().ReadString("PrintSet", QString("LptDevice%1").arg(portIndex + 1), QString());
  return custom.isEmpty() ? QString("/dev/lp%1").arg(portIndex) : custom;
}

bool SendRawPrintJob(const QString& printer, const QString& title, const QByteArray& data, int* error) {
  return SendPrintJob(printer, title, data, CUPS_FORMAT_RAW, error);
}

bool SendPdfPrintJob(const QString& printer, const QString& title, const QByteArray& pdf, int* error) {
  return SendPrintJob(printer, title, pdf, CUPS_FORMAT_PDF, error);
}

// Runs the job against the default CUPS connection in four steps: create the job, start its single
// document in the given format, stream the bytes, then finish. A failure while starting or writing
// cancels the created job. An empty printer name fails at once with IPP_STATUS_ERROR_NOT_FOUND,
// and on success *error is reset to 0.
bool SendPrintJob(const QString& printer, const QString& title, const QByteArray& data, const char* format,
                  int* error) {
  auto fail = [&](int code) {
    if (error) *error = code;
    return false;
  };
  if (printer.isEmpty()) return fail(IPP_STATUS_ERROR_NOT_FOUND);
  const QByteArray name = printer.toUtf8();
  const QByteArray jobTitle = title.toUtf8();
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
  if (job <= 0) return fail(cupsLastError());
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), format, 1) !=
      HTTP_STATUS_CONTINUE) {
    const int code = cupsLastError();
    cupsCancelJob(name.constData(), job);
    return fail(code);
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), static_cast<size_t>(data.size())) != HTTP_STATUS_CONTINUE) {
    const int code = cupsLastError();
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    cupsCancelJob(name.constData(), job);
    return fail(code);
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) return fail(cupsLastError());
  if (error) *error = 0;
  return true;
}

QString OpenMoneyBoxWith(const TSysSetCls& set) {
  if (!set.FUseMoneyBox) return QString();
  const QByteArray pulse = MoneyBoxPulse();
  switch (set.FMoneyBoxType) {
    case 0:
      // A negative port index means no port is set, so the device is never tried.
      if (set.FMoneyBoxPort < 0 || !WriteDevice(ParallelDevicePath(set.FMoneyBoxPort), pulse))
        return U("打开钱箱失败！");
      return QString();
    case 1:
      return com_send(pulse) ? QString() : U("打开钱箱失败！");
    case 2: {
      const QString file = set.FOpenMoneyBoxFile.trimmed();
      const QFileInfo fi(file);
      if (file.isEmpty() || !fi.exists() || !fi.isFile()) return U("指定打开钱箱文件不存在！");
      // Started directly (no shell), detached, its output dropped: no window.
      QProcess p;
      p.setProgram(fi.absoluteFilePath());
      p.setStandardOutputFile(QProcess::nullDevice());
      p.setStandardErrorFile(QProcess::nullDevice());
      p.setWorkingDirectory(fi.absolutePath());
      return p.startDetached() ? QString() : U("打开钱箱失败！");
    }
    case 3: {
      int err = 0;
      if (!SendRawPrintJob(report::PrinterByIndex(set.FSmallPrintIdx), U("正在打开钱箱..."), pulse, &err))
        return U("错误： ") + QString::number(err);
      return QString();
    }
    default:
      return QString();
  }
}

bool OpenMoneyBox() {
  const QString err = OpenMoneyBoxWith(SysSet());
  if (err.isEmpty()) return true;
  msg::Error(err);
  return false;
}
