#include "progress_frm.h"

#include "kvo_zip.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <climits>

TForm1::TForm1(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Form1"));
  setModal(true);
  setFixedSize(292, 58);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setGeometry(4, 4, 284, 28);
  auto* lay = new QHBoxLayout(Panel1);
  lay->setContentsMargins(2, 2, 2, 2);

  Gauge1 = new QProgressBar(Panel1);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setTextVisible(true);
  Gauge1->setFormat(QStringLiteral("%p%"));
  Gauge1->setAlignment(Qt::AlignCenter);
  QFont gf = Gauge1->font();
  gf.setBold(true);
  gf.setPixelSize(14);
  Gauge1->setFont(gf);
  Gauge1->setStyleSheet(QStringLiteral(
      "QProgressBar { border: none; background: white; color: black; }"
      "QProgressBar::chunk { background: blue; }"));
  lay->addWidget(Gauge1);

  Label1 = new QLabel(QStringLiteral("系统正在备份，请稍候......."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont lf = Label1->font();
  lf.setBold(true);
  lf.setPixelSize(16);
  Label1->setFont(lf);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setGeometry(4, 34, 284, 22);

  KvoZip1 = new TKvoZip(this);
  KvoZip1->setObjectName(QStringLiteral("KvoZip1"));
  KvoZip1->SetZipLevel(TZipLevel::zlDefault);
  KvoZip1->OnBegin = [this](qint64 n) { KvoZip1Begin(n); };
  KvoZip1->OnProcess = [this](qint64 n) { KvoZip1Process(n); };
  KvoZip1->OnEnd = [this](bool ok, float rate) { KvoZip1End(ok, rate); };
}

TForm1::~TForm1() {
  // Stop and wait for a job still running before the controls its events touch go away.
  delete KvoZip1;
  KvoZip1 = nullptr;
}

void TForm1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (FStarted) return;
  FStarted = true;
  // Start from the window's own event loop, once it is running.
  QTimer::singleShot(0, this, [this] { DoIt(); });
}

void TForm1::DoIt() {
  KvoZip1->SetSourceFile(SFile);
  KvoZip1->SetDestFile(DFile);
  Ret = Tag != 0 ? KvoZip1->UnZipFile() : KvoZip1->ZipFile();
  if (!Ret) {
    ErrMsg = KvoZip1->ErrMsg();
    Finish();
  }
}

void TForm1::KvoZip1Begin(qint64 nMax) {
  FShift = 0;
  while ((nMax >> FShift) > INT_MAX) ++FShift;
  // An empty job has nothing to show but must not turn the bar into a busy indicator.
  Gauge1->setRange(0, nMax > 0 ? static_cast<int>(nMax >> FShift) : 1);
  Gauge1->setValue(0);
}

void TForm1::KvoZip1Process(qint64 nHasDone) {
  Gauge1->setValue(static_cast<int>(qMin<qint64>(nHasDone >> FShift, Gauge1->maximum())));
}

void TForm1::KvoZip1End(bool nNormal, float) {
  if (!nNormal) {
    ErrMsg = KvoZip1->ErrMsg();
    if (ErrMsg.isEmpty()) ErrMsg = QStringLiteral("操作失败");
  } else if (Gauge1->maximum() == 1 && Gauge1->value() == 0) {
    Gauge1->setValue(1);
  }
  Finish();
}

void TForm1::Finish() {
  FCanClose = true;
  done(Ret && ErrMsg.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
}

void TForm1::reject() {
  // Esc does not close the window while the job runs.
  if (FCanClose) QDialog::reject();
}

void TForm1::closeEvent(QCloseEvent* e) {
  // Neither Alt+F4 nor the window manager close the window while the job runs.
  if (FCanClose)
    QDialog::closeEvent(e);
  else
    e->ignore();
}
