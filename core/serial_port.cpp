/*
 * Holds one process-wide serial port in g_port: com_init replaces it with a port opened 8N1
 * without flow control on SerialDevicePath's device, com_send writes to it, com_close drops it,
 * and InitMoneyBoxSerial opens it for a serial cash drawer.
 */
#include "serial_port.h"

#include <QSerialPort>
#include <memory>

#include "app_env.h"
#include "define_fun.h"
#include "dm.h"
#include "sys_set.h"

namespace {
std::unique_ptr<QSerialPort> g_port;
}

QString SerialDevicePath(int portNumber) {
  const QString custom = SysSet().Ini().ReadString("PrintSet", QString("ComDevice%1").arg(portNumber), QString());
  // Port 1 maps to /dev/ttyS0 when its ComDevice entry is empty.
  return custom.isEmpty() ? QString("/dev/ttyS%1").arg(portNumber - 1) : custom;
}

bool com_init(int portNumber, int baud) {
  com_close();
  if (portNumber < 1) return false;
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(SerialDevicePath(portNumber));
  port->setBaudRate(baud);
  port->setDataBits(QSerialPort::Data8);
  port->setParity(QSerialPort::NoParity);
  port->setStopBits(QSerialPort::OneStop);
  port->setFlowControl(QSerialPort::NoFlowControl);
  if (!port->open(QIODevice::ReadWrite)) return false;
  // Stored only after open succeeds; a failed open leaves no port, since com_close ran first.
  g_port = std::move(port);
  return true;
}

bool com_send(const QByteArray& data) {
  if (!g_port || !g_port->isOpen()) return false;
  if (g_port->write(data) != data.size()) return false;
  // A timed-out wait still succeeds when nothing remains queued.
  return g_port->waitForBytesWritten(2000) || g_port->bytesToWrite() == 0;
}

bool com_is_open() { return g_port && g_port->isOpen(); }

void com_close() { g_port.reset(); }

bool InitMoneyBoxSerial() {
  const TSysSetCls& s = SysSet();
  if (!s.FUseMoneyBox || s.FMoneyBoxType != 1) return false;
  const bool ok = com_init(s.FMoneyBoxPort + 1, 2400);
  try {
    // A database error from logging is swallowed so the port result is still returned.
    WriteSysLog(QString::fromUtf8("串口初始化"), QString::fromUtf8(ok ? "串口初始化成功" : "串口初始化失败"));
  } catch (const EDbError&) {
  }
  return ok;
}
