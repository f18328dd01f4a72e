#pragma once
// The cash drawer: the ESC/POS pulse sent by one of four interfaces.
#include <QByteArray>
#include <QString>

class TSysSetCls;

// The pulse for drawer pin 2: ESC "p" 0 60 63 (the bytes the drawers of the
// shop have always received).
QByteArray MoneyBoxPulse();

// Parallel device of a port index (0..2: /dev/lp0..2) unless Setup.ini names
// another one ([PrintSet] LptDevice1..3).
QString ParallelDevicePath(int portIndex);

// Sends `data` as a raw job named `title` to a CUPS queue. On failure returns
// false with the CUPS status number in *error.
bool SendRawPrintJob(const QString& printer, const QString& title, const QByteArray& data, int* error);
// The same for a PDF document, which the queue's filters print on its printer.
bool SendPdfPrintJob(const QString& printer, const QString& title, const QByteArray& pdf, int* error);
// The same with a CUPS document format ("application/pdf", ...).
bool SendPrintJob(const QString& printer, const QString& title, const QByteArray& data, const char* format,
                  int* error);

// Opens the drawer as the settings say (nothing when UseMoneyBox is off or
// the type is unknown). Returns the failure message, empty on success:
//   0 parallel device   "打开钱箱失败！"
//   1 serial port       "打开钱箱失败！" (the port opened by InitMoneyBoxSerial)
//   2 program file      "指定打开钱箱文件不存在！" (started without a shell or window;
//                       one that cannot be started: "打开钱箱失败！")
//   3 receipt printer   "错误： " + CUPS status number
QString OpenMoneyBoxWith(const TSysSetCls& set);

// The same with the program's settings; a failure is shown as an error message.
// Returns whether the drawer was opened (or nothing was to be done).
bool OpenMoneyBox();
