/*
 * Shows the offline journal's bills in the upper grid and the lines of the selected bill in the
 * lower one, with the counts of waiting and refused bills beneath. Every fill reads the journal
 * held by TPosOffline afresh. After each action (upload, retry, walk-in correction), LoadData
 * reloads the list and selects the same bill again by its Seq. Retry and walk-in act only on a
 * bill in the Refused state, which SelectedRefused picks. Journal reads and writes run inside
 * ui::TryRead.
 */
#include "offline_bills_frm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_errors.h"
#include "data_grid.h"
#include "define_fun.h"
#include "modal.h"
#include "msg.h"
#include "offline_journal.h"
#include "pos_offline.h"
#include "tool_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Waiting and Posted have their own text; any other value, Refused included, reads as refused.
QString OfflineStateText(int state) {
  switch (state) {
    case TOfflineEntry::Waiting: return U("待上传");
    case TOfflineEntry::Posted: return U("已上传");
    default: return U("被拒绝");
  }
}

TOfflineBillsFrm::TOfflineBillsFrm(QWidget* parent) : TBaseFrm(parent) {
  setWindowTitle(U("离线单据"));
  auto* bar = new QHBoxLayout;
  auto tool = [&](const char* caption) { return ui::AddBarTool(bar, U(caption), 0, 80); };
  btnUpload = tool("上传[F2]");
  btnRetry = tool("重新提交[F3]");
  btnWalkIn = tool("改为散客[F4]");
  btnPrint = tool("打印[F5]");
  btnClose = tool("返回系统");
  bar->addStretch();

  DBGridEh1 = new TDataGrid;
  DBGridEh1->AddColumn("LocalCode", U("离线单号"), 170).FooterCount(U("共有记录：0条"));
  DBGridEh1->AddColumn("TransDate", U("销售时间"), 140);
  DBGridEh1->AddColumn("OperID", U("操作员"), 60);
  DBGridEh1->AddColumn("ClientID", U("客户"), 80);
  DBGridEh1->AddColumn("TransMoney", U("金额"), 80).Format("0.00").FooterSum("0.00");
  DBGridEh1->AddColumn("StateText", U("状态"), 60);
  DBGridEh1->AddColumn("ServerCode", U("单据号"), 150);
  DBGridEh1->AddColumn("Reason", U("原因"), 260);
  DBGridEh1->AddColumn("Seq", "Seq").Hidden();
  DBGridEh1->AddColumn("State", "State").Hidden();
  DBGridEh1->UpdateColumns();

  DBGridEh2 = new TDataGrid;
  DBGridEh2->AddColumn("GoodsID", U("商品编码"), 120);
  DBGridEh2->AddColumn("GoodsName", U("商品名称"), 160);
  DBGridEh2->AddColumn("ColorName", U("颜色"), 60);
  DBGridEh2->AddColumn("SizeName", U("尺码"), 60);
  DBGridEh2->AddColumn("RPrice", U("单价"), 70).Format("0.00");
  DBGridEh2->AddColumn("ICount", U("数量"), 50).FooterSum("0");
  DBGridEh2->AddColumn("TotalMoney", U("金额"), 80).Format("0.00").FooterSum("0.00");
  DBGridEh2->UpdateColumns();

  lblInfo = new QLabel;
  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addWidget(DBGridEh1, 3);
  main->addWidget(DBGridEh2, 2);
  main->addWidget(lblInfo);
  resize(1080, 560);

  connect(btnUpload, &QToolButton::clicked, this, &TOfflineBillsFrm::btnUploadClick);
  connect(btnRetry, &QToolButton::clicked, this, &TOfflineBillsFrm::btnRetryClick);
  connect(btnWalkIn, &QToolButton::clicked, this, &TOfflineBillsFrm::btnWalkInClick);
  connect(btnPrint, &QToolButton::clicked, this, &TOfflineBillsFrm::btnPrintClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // Every change of the current bill rebuilds the lines grid from the journal.
  connect(DBGridEh1, &TDataGrid::CurrentRowChanged, this, [this](int) { ShowLines(); });
  LoadData();
}

int TOfflineBillsFrm::ShowForm(QWidget* parent) {
  TOfflineBillsFrm f(parent);
  return ui::ExecModal(&f);
}

bool TOfflineBillsFrm::FormKeyDown(QKeyEvent* e) {
  if (ui::ClickBoundButton(e, {{Qt::Key_F2, btnUpload}, {Qt::Key_F3, btnRetry}, {Qt::Key_F4, btnWalkIn},
                               {Qt::Key_F5, btnPrint}}))
    return true;
  return TBaseFrm::FormKeyDown(e);
}

TOfflineJournal* TOfflineBillsFrm::Journal() { return TPosOffline::Instance().Journal(); }

void TOfflineBillsFrm::LoadData() {
  // The selected bill's Seq is taken before SetData replaces the rows, so the same bill can be
  // made current afterwards.
  const qint64 keep = DBGridEh1->Field("Seq").toLongLong();
  TOfflineJournal* j = Journal();
  if (!j) {
    msg::Error(U("离线单据文件打不开！"), QString::fromUtf8(msg::kTitle), this);
    return;
  }
  ui::TryRead(this, [&] {
    std::vector<QVector<QVariant>> rows;
    int waiting = 0, refused = 0;
    // The hidden Seq and State columns travel with each row, so the buttons can find the journal
    // entry and check its state without another read.
    for (const TOfflineEntry& e : j->Entries()) {
      rows.push_back({e.LocalCode, e.TransDate, e.OperID, e.Bill.ClientID, e.Bill.TransMoney.ToVariant(),
                      OfflineStateText(e.State), e.ServerCode, e.Reason, e.Seq, e.State});
      waiting += e.State == TOfflineEntry::Waiting;
      refused += e.State == TOfflineEntry::Refused;
    }
    DBGridEh1->SetData(std::make_shared<TResultSet>(
        QStringList{"LocalCode", "TransDate", "OperID", "ClientID", "TransMoney", "StateText", "ServerCode", "Reason",
                    "Seq", "State"},
        std::move(rows)));
    lblInfo->setText(U("待上传：%1 张    被拒绝：%2 张").arg(waiting).arg(refused));
  });
  const TMemTable* t = DBGridEh1->DataSet();
  if (!t) return;  // nothing could be read
  // Starts on the first row and moves to the row whose Seq matches the kept one. If that bill is
  // gone (kept Seq 7, rows with Seq 3, 5, 9), the first row stays current.
  int at = t->RecordCount() > 0 ? 0 : -1;
  for (int r = 0; r < t->RecordCount(); ++r)
    if (t->Value(r, "Seq").toLongLong() == keep) at = r;
  if (at >= 0) DBGridEh1->SetCurrentRow(at);
  ShowLines();
}

void TOfflineBillsFrm::ShowLines() {
  const qint64 seq = DBGridEh1->Field("Seq").toLongLong();
  std::vector<QVector<QVariant>> rows;
  TOfflineEntry e;
  // Lines come only from a stored bill. With no journal, no selected Seq above 0, or a failed
  // read, the lines grid is emptied.
  if (TOfflineJournal* j = Journal(); j && seq > 0 && ui::TryRead(this, [&] { j->Entry(seq, &e); })) {
    for (const TPosLine& l : e.Bill.Lines)
      rows.push_back({l.GoodsID, l.GoodsName, l.ColorName, l.SizeName, l.RPrice.ToVariant(), l.ICount,
                      l.TotalMoney.ToVariant()});
  }
  DBGridEh2->SetData(std::make_shared<TResultSet>(
      QStringList{"GoodsID", "GoodsName", "ColorName", "SizeName", "RPrice", "ICount", "TotalMoney"}, std::move(rows)));
}

// While offline mode is active, the upload goes through TPosOffline::TryBack; otherwise the
// journal is uploaded directly. The list is reloaded on every path before any message, so states
// changed by a partial upload are already visible.
void TOfflineBillsFrm::btnUploadClick() {
  TOfflineJournal* j = Journal();
  if (!j) return;
  TUploadResult r;
  if (TPosOffline::Instance().Active()) {
    if (!TPosOffline::Instance().TryBack(&r)) {
      msg::Error(U("服务器仍然无法连接，离线单据稍后上传。"), QString::fromUtf8(msg::kTitle), this);
      LoadData();
      return;
    }
  } else if (!ui::TryRead(this, [&] { r = UploadJournal(*j); })) {
    LoadData();
    return;
  }
  LoadData();
  if (r.Stopped) {
    msg::Error(U("上传中断：") + r.StopReason, QString::fromUtf8(msg::kTitle), this);
    return;
  }
  // Bills posted by an earlier attempt count as uploaded: Posted 3 plus PostedBefore 1 reports 4.
  QString text = U("已上传 %1 张离线单据").arg(r.Posted + r.PostedBefore);
  if (r.Refused > 0) text += U("，%1 张被拒绝，请查看原因").arg(r.Refused);
  if (!r.BelowZero.isEmpty()) text += U("。库存小于0的商品：") + r.BelowZero.join(U("、"));
  msg::Info(text, QString::fromUtf8(msg::kTitle), this);
}

qint64 TOfflineBillsFrm::SelectedRefused() {
  // No selection returns 0 silently; only a selected bill in another state gets the message.
  if (DBGridEh1->CurrentRow() < 0) return 0;
  if (DBGridEh1->Field("State").toInt() != TOfflineEntry::Refused) {
    msg::Error(U("只能处理被拒绝的单据！"), QString::fromUtf8(msg::kTitle), this);
    return 0;
  }
  return DBGridEh1->Field("Seq").toLongLong();
}

void TOfflineBillsFrm::btnRetryClick() {
  const qint64 seq = SelectedRefused();
  TOfflineJournal* j = Journal();
  if (seq <= 0 || !j) return;
  // The stored bill is left as it is and only goes back to waiting.
  ui::TryRead(this, [&] { j->Retry(seq); });
  LoadData();
}

void TOfflineBillsFrm::btnWalkInClick() {
  const qint64 seq = SelectedRefused();
  TOfflineJournal* j = Journal();
  if (seq <= 0 || !j) return;
  ui::TryRead(this, [&] {
    const QString walkIn = GetDefaultClientID();
    // A missing walk-in client raises EDbError inside TryRead, before the journal is touched.
    if (walkIn.isEmpty()) throw EDbError(U("没有默认的散客！"));
    TOfflineEntry e;
    if (!j->Entry(seq, &e)) return;
    // A bill that cannot be read back is never written over.
    if (e.Damaged) throw EDbError(U("单据内容已损坏，不能改为散客！"));
    // Only ClientID changes. The rest of the stored bill, including its TransCode, is written back
    // and the bill waits again.
    TPosPostIn bill = e.Bill;
    bill.ClientID = walkIn;
    j->Correct(seq, bill);
  });
  LoadData();
}

void TOfflineBillsFrm::btnPrintClick() {
  if (DBGridEh1->CurrentRow() < 0) return;
  // Prints the lower grid, so the selected bill's lines, titled with its local number.
  DBGridEh2->PrintPreview(U("离线单据 ") + DBGridEh1->FieldStr("LocalCode"));
}
