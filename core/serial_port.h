#pragma once
#include <QByteArray>
#include <QString>

// The cash drawer's serial port: COM1..COM3 are /dev/ttyS0..2 unless
// Setup.ini names another device ([PrintSet] ComDevice1..3).
QString SerialDevicePath(int portNumber);
// Opens serial port number `portNumber` (1-based) at `baud`; true on success.
bool com_init(int portNumber, int baud);
// Sends bytes on the open port; true when all were written.
bool com_send(const QByteArray& data);
bool com_is_open();
void com_close();

// Opens the drawer's serial port when the drawer is on a serial interface and
// writes the log entry "串口初始化". Returns whether a port was opened.
bool InitMoneyBoxSerial();
