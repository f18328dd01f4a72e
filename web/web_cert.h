#pragma once
// The dashboard's certificate: a self-signed one made at the first start
// (an EC P-256 key, valid for the machine's names and addresses), and the
// SHA-256 fingerprint by which a user checks the certificate a phone shows.
#include <QString>
#include <QStringList>

namespace web {

// Makes a new key (readable by its owner only) and a self-signed
// certificate for `names` (host names and IP addresses) in the two files.
// False with the reason.
bool MakeSelfSigned(const QString& certPath, const QString& keyPath, const QStringList& names, QString* error);
// The host names and addresses of this machine: localhost, its host name,
// 127.0.0.1, ::1 and the address of every network interface.
QStringList MachineNames();
// "AB:CD:..." of the certificate's DER bytes; empty when it cannot be read.
QString Fingerprint(const QString& certPath);

}  // namespace web
