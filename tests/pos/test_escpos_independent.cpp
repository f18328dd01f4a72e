// The receipt reader against an independent ESC/POS implementation: jobs made
// by a published encoder (tests/escpos_check, installed by
// scripts/install-deps.sh from the npm registry) must read back as that
// encoder meant them, and our drawer pulse must be the bytes it makes for the
// same timing. Without node or the package the test is skipped and says why.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "escpos.h"
#include "money_box.h"
#include "tavi_fixture.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QString CheckDir() { return QDir::cleanPath(QStringLiteral(TAVI_TEST_SOURCE_DIR) + "/../escpos_check"); }

// The independent encoder's output for `what`; empty with *why set when it
// cannot run here.
QByteArray IndependentJob(const QString& what, QString* why) {
  const QString node = QStandardPaths::findExecutable("node");
  if (node.isEmpty()) {
    *why = "node is not installed";
    return {};
  }
  if (!QFileInfo::exists(CheckDir() + "/node_modules/@point-of-sale/receipt-printer-encoder/package.json")) {
    *why = "the encoder is not installed (npm ci --prefix tests/escpos_check)";
    return {};
  }
  QProcess p;
  p.setWorkingDirectory(CheckDir());
  p.start(node, {"independent_job.mjs", what});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    *why = "the encoder failed: " + QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}
}  // namespace

TEST(EscPosIndependent, JobsOfAnotherEncoderReadBackAsMeant) {
  QString why;
  const QByteArray job = IndependentJob("job", &why);
  if (job.isEmpty()) GTEST_SKIP() << why.toStdString();
  EXPECT_TRUE(job.startsWith(escpos::Init()));
  const escpos::TDecoded d = escpos::Decode(job);
  // Its font, code page, bold, underline and Chinese-off commands print
  // nothing; its drawer pulse (other timing), full and partial cuts are read;
  // it ends the pulse and each cut with a line feed of its own.
  const QStringList want = {U("<<钱箱>>"), "", "NO. XS20261213-0001", "Total:                     12.50", "THANK YOU",
                            "underlined", QString(12, ' ') + "centred", "", U("<<切纸>>"), "", "second part",
                            U("<<切纸>>"), ""};
  EXPECT_EQ(d.Lines, want);
  EXPECT_EQ(d.Cuts, 2);
  EXPECT_EQ(d.DrawerPulses, 1);
  EXPECT_FALSE(d.ChineseMode);
  EXPECT_TRUE(d.Errors.isEmpty()) << d.Errors.join('|').toStdString();
}

TEST(EscPosIndependent, OurDrawerPulseIsTheCommandAnotherEncoderMakes) {
  QString why;
  const QByteArray pulse = IndependentJob("pulse", &why);
  if (pulse.isEmpty()) GTEST_SKIP() << why.toStdString();
  EXPECT_EQ(pulse.toHex(' '), MoneyBoxPulse().toHex(' '));
}
