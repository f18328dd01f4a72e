/*
 * Window for looking up sales or purchase documents, together with the two queries behind it. It
 * collects the period, number, party and kind filters into a lookup::TLookFilter, and
 * QueryTransList fills the upper grid. Each change of the current document calls LoadLines, which
 * fills the lower grid through QueryTransLines and records the shown document in linesOf_.
 * Deleting calls DeleteTransBill with a typed reason and then queries again. The print menu builds
 * reports from either grid, and ListVar, BillVar and ReceiptVar supply the template variables from
 * the current row and from shop, client or supplier fields. A non-empty FPdfPath sends the output
 * to a PDF instead of a preview.
 */
#include "look_trans_no_frm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_env.h"
#include "data_grid.h"
#include "define_fun.h"
#include "like_text.h"
#include "mem_table.h"
#include "modal.h"
#include "money_post.h"
#include "msg.h"
#include "oper.h"
#include "period_picker.h"
#include "pickers_frm.h"
#include "report.h"
#include "supplier_frm.h"
#include "sys_set.h"
#include "tool_bar.h"
#include "trans_delete.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
const QString kTitle = QString::fromUtf8(msg::kTitle);
// This one right number is tagged on both the delete tool and the context action, and DeleteClick
// checks it again.
constexpr int kDeleteRight = 709;
}  // namespace

// ================================================================ queries

namespace lookup {

PResultSet QueryTransList(const TLookFilter& f) {
  // Mode 0 searches sales joined to clients, and any other value searches purchases joined to
  // suppliers.
  const bool sales = f.Mode == 0;
  // Kind 0 uses a prefix pattern, so outbound documents and returns both match. Kinds 1 and 2 each
  // match one type exactly. For example, Mode 1 with Kind 2 gives "采购退货", and an out-of-range Kind
  // is treated as 0.
  static const char* const kinds[2][3] = {{"销售%", "销售出库", "销售退货"}, {"采购%", "采购进货", "采购退货"}};
  const QString kind = U(kinds[sales ? 0 : 1][f.Kind < 0 || f.Kind > 2 ? 0 : f.Kind]);
  const TDateRange r = DateRange(f.From, f.To);
  QString sql = sales ? "select T1.*,T2.ClientName as CSName,T3.OperName from TransInfo T1 "
                        "join ClientInfo T2 on T1.CSID=T2.ClientID join OperInfo T3 on T1.OperID=T3.OperID "
                      : "select T1.*,T2.Supplier as CSName,T3.OperName from TransInfo T1 "
                        "join SupplierInfo T2 on T1.CSID=T2.SupplierID join OperInfo T3 on T1.OperID=T3.OperID ";
  sql += "where " + DateRangeSql("T1.TransDate") + " and T1.TransType like :tt";
  // The values follow the placeholders in order: the two dates used by DateRangeSql, then the
  // kind, then any optional conditions in the order they are appended.
  QVariantList v{r.From, r.ToNext, kind};
  // Each LIKE on typed text carries kLikeEscape next to its LikeContains pattern.
  const QString esc = kLikeEscape;
  // An empty box matches every row: the condition is left out.
  const QString no = f.Number.trimmed();
  if (!no.isEmpty()) {
    sql += " and T1.Transcode like :no" + esc;
    v << LikeContains(no);
  }
  const QString party = f.Party.trimmed();
  if (!party.isEmpty()) {
    // One pattern is bound three times because the text is tried against the ID, the name and
    // JianMa, and a match on any of them keeps the row.
    const QString p = LikeContains(party);
    sql += sales ? " and (T2.ClientID like :csid" + esc + " or T2.ClientName like :cn" + esc + " or T2.JianMa like :jm" + esc + ")"
                 : " and (T2.Supplierid like :csid" + esc + " or T2.Supplier like :cn" + esc + " or T2.jianma like :jm" + esc + ")";
    v << p << p << p;
  }
  // Newest documents come first.
  sql += " order by T1.TransDate desc";
  return DM().RunSql(sql, v);
}

PResultSet QueryTransLines(const QString& transNo) {
  // Lines come back in rowid order, that is, the order they were stored in, with alias columns
  // next to the originals. The lower grid and the printed bills both use this result.
  return DM().RunSql(
      "Select T1.*,nmoney as TotalMoney,num as ICount,RePrice as RPrice,RePrice as InPrice,GoodsPrice as SalePrice,"
      "T2.StyleID,GoodsName,Unit,ColorName,SizeName from TransDetail T1 join GoodsDetailInfo T3 on T1.GoodsID=T3.GoodsID "
      "join GoodsInfo T2 on T2.StyleID=T3.StyleID where T1.TransCode=:tno order by T1.rowid",
      {transNo});
}

}  // namespace lookup

// ================================================================ window

TLookTransNoFrm::TLookTransNoFrm(QWidget* parent, int tag) : TBaseFrm(parent) {
  // Any tag other than 1 becomes 0, so FTag is always 0 (sales) or 1 (purchases).
  FTag = tag == 1 ? 1 : 0;
  const bool sales = FTag == 0;
  setWindowTitle(sales ? U("销售单查询") : U("采购单查询"));

  auto* bar = new QHBoxLayout;
  btnQuery = ui::AddBarTool(bar, U("查询"), 0, 64);
  btnDelete = ui::AddBarTool(bar, U("删除"), kDeleteRight, 64);
  btnPrint = ui::AddBarTool(bar, U("打印"), 0, 64);
  btnExport = ui::AddBarTool(bar, U("导出EXCEL"), 0, 72);
  btnExport->setToolTip(U("导出列表"));
  btnClose = ui::AddBarTool(bar, U("返回系统"), 0, 64);
  bar->addStretch();
  PrintMenu = new QMenu(this);
  PrintMenu->addAction(U("打印单据列表"), this, &TLookTransNoFrm::PrintListClick);
  PrintMenu->addAction(U("打印单据"), this, &TLookTransNoFrm::PrintBillClick);
  QAction* receipt = PrintMenu->addAction(U("打印小票"), this, &TLookTransNoFrm::PrintReceiptClick);
  // Receipts are offered only for sales, and PrintReceiptClick checks FTag again.
  receipt->setVisible(sales);
  btnPrint->setMenu(PrintMenu);
  btnPrint->setPopupMode(QToolButton::InstantPopup);

  // Filters.
  auto* filters = new QHBoxLayout;
  auto* lblDate = new QLabel(U("查询日期："));
  Period = new TPeriodPicker;
  lblDate->setBuddy(Period->ComboBox());
  txtTransNo = new QLineEdit;
  txtTransNo->setMaxLength(30);
  auto* lblNo = new QLabel(U("单据编号："));
  lblNo->setBuddy(txtTransNo);
  lblClient = new QLabel(sales ? U("客户名称：") : U("供 货 商："));
  txtClient = new QLineEdit;
  txtClient->setMaxLength(50);
  lblClient->setBuddy(txtClient);
  // The trailing icon in the party box runs the same lookup as pressing Enter.
  QAction* pick = txtClient->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
  connect(pick, &QAction::triggered, this, &TLookTransNoFrm::txtClientKeyPress);
  auto* grid = new QGridLayout;
  grid->addWidget(lblDate, 0, 0);
  grid->addWidget(Period, 0, 1, 1, 3);
  grid->addWidget(lblNo, 1, 0);
  grid->addWidget(txtTransNo, 1, 1);
  grid->addWidget(lblClient, 1, 2);
  grid->addWidget(txtClient, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* kinds = new QGroupBox(U("单据类型"));
  auto* kl = new QHBoxLayout(kinds);
  rbAll = new QRadioButton(U("所有单据"));
  rbOut = new QRadioButton(sales ? U("销售出库") : U("采购进货"));
  rbBack = new QRadioButton(sales ? U("销售退货") : U("采购退货"));
  rbAll->setChecked(true);
  kl->addWidget(rbAll);
  kl->addWidget(rbOut);
  kl->addWidget(rbBack);
  filters->addLayout(grid, 1);
  filters->addWidget(kinds);

  // Documents.
  DBGridEh2 = new TDataGrid;
  TDataGrid* g = DBGridEh2;
  const QString cur = U("￥0.00");
  g->AddColumn("TransDate", U("日期"), 130).FooterCount(U("合计：0条记录"));
  g->AddColumn("TransType", U("单据类型"), 70);
  g->AddColumn("Transcode", U("单号"), 130);
  g->AddColumn("CSID", sales ? U("客户编号") : U("供货商编号"), 80);
  g->AddColumn("CSName", sales ? U("客户") : U("供货商名称"), 100);
  g->AddColumn("TransMoney", sales ? U("应收金额") : U("应付金额"), 85).Format(cur).FooterSum();
  g->AddColumn("PaidMoney", sales ? U("实收金额") : U("实付金额"), 85).Format(cur).FooterSum();
  g->AddColumn("OffersMoney", U("优惠"), 70).Format(cur).FooterSum();
  g->AddColumn("PayMoney", sales ? U("支付金额") : U("我方支付"), 85).Format(cur).FooterSum().Hidden();
  g->AddColumn("ChangeMoney", U("找零"), 70).Format(cur).FooterSum().Hidden();
  g->AddColumn("Remark", U("备注"), 110);
  g->AddColumn("OperName", U("操作员"), 80);
  g->UpdateColumns();
  g->SetShowRecNo(true);
  g->SetRowColorRule("TransType", U("退"));
  actDelete = new QAction(U("删除单据"), this);
  SetWidgetTag(actDelete, kDeleteRight);
  connect(actDelete, &QAction::triggered, this, &TLookTransNoFrm::DeleteClick);
  g->setContextMenuPolicy(Qt::ActionsContextMenu);
  g->addAction(actDelete);

  // Lines of the current document.
  DBGridEh1 = new TDataGrid;
  TDataGrid* l = DBGridEh1;
  l->AddColumn("GoodsID", U("商品编码"), 110).FooterText(U("合计："));
  l->AddColumn("GoodsName", U("商品品名"), 120);
  l->AddColumn("StyleID", U("款号"), 80);
  l->AddColumn("Unit", U("单位"), 40);
  l->AddColumn("SizeName", U("尺码"), 50);
  l->AddColumn("GoodsPrice", U("单价"), 70).Format(cur);
  l->AddColumn("rebate", U("折扣"), 50).Format("0.00");
  l->AddColumn("reprice", U("折后单价"), 70).Format(cur);
  l->AddColumn("num", U("数量"), 50);
  l->AddColumn("nmoney", U("金额"), 80).Format(cur).FooterSum();
  l->AddColumn("Remark", U("备注信息"), 150);
  l->UpdateColumns();

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(g);
  split->addWidget(l);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* main = new QVBoxLayout(this);
  main->addLayout(bar);
  main->addLayout(filters);
  main->addWidget(split, 1);
  resize(1000, 640);

  connect(btnQuery, &QToolButton::clicked, this, &TLookTransNoFrm::QueryData);
  connect(btnDelete, &QToolButton::clicked, this, &TLookTransNoFrm::DeleteClick);
  connect(btnExport, &QToolButton::clicked, this, &TLookTransNoFrm::ExportClick);
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);
  // Every move of the current document, by mouse or keyboard, shows its lines.
  connect(g, &TDataGrid::CurrentRowChanged, this, [this](int) { LoadLines(); });
  OnMyKeyPress(txtTransNo);
  txtClient->installEventFilter(this);
  connect(txtClient, &QLineEdit::returnPressed, this, &TLookTransNoFrm::txtClientKeyPress);
  // Editing the text clears the tooltip. On the purchase side the tooltip holds the chosen
  // supplier ID, so an old ID is not left behind edited text.
  connect(txtClient, &QLineEdit::textEdited, this, [this] { txtClient->setToolTip(QString()); });

  QueryData();
  ApplyRights(this);
}

int TLookTransNoFrm::ShowFrm(int value, QWidget* parent) { return Exec<TLookTransNoFrm>(parent, value); }

TMemTable* TLookTransNoFrm::Lines() const { return DBGridEh1->DataSet(); }

void TLookTransNoFrm::QueryData() {
  lookup::TLookFilter f;
  f.Mode = FTag;
  f.Kind = rbOut->isChecked() ? 1 : rbBack->isChecked() ? 2 : 0;
  f.From = Period->FromDate();
  f.To = Period->ToDate();
  f.Number = txtTransNo->text();
  f.Party = txtClient->text();
  try {
    DBGridEh2->SetData(lookup::QueryTransList(f));
    // The first document shown becomes the current one.
    if (DBGridEh2->RowCount() > 0 && DBGridEh2->CurrentRow() < 0) DBGridEh2->SetCurrentRow(DBGridEh2->DataRowOf(0));
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
  // Runs whether or not the query failed, so the lower grid follows whatever row is current
  // afterwards.
  LoadLines();
}

void TLookTransNoFrm::LoadLines() {
  // With no current row the code is empty and the lower grid is cleared without running a query.
  const QString code = DBGridEh2->CurrentRow() >= 0 ? DBGridEh2->FieldStr("Transcode") : QString();
  linesOf_ = code;
  try {
    DBGridEh1->SetData(code.isEmpty() ? nullptr : lookup::QueryTransLines(code));
  } catch (const EDbError& e) {
    // A failed line query empties the grid before the message, so it never shows another
    // document's lines.
    DBGridEh1->SetData(nullptr);
    msg::Error(e.Text(), kTitle, this);
  }
}

void TLookTransNoFrm::txtClientKeyPress() {
  const QString text = txtClient->text().trimmed();
  try {
    if (FTag == 0) {
      const QString p = LikeContains(text);
      const QString esc = kLikeEscape;
      // Finds only clients in the state "正常" whose level exists in LevelInfo, because the inner
      // join drops any client whose level is missing.
      PResultSet rs = DM().RunSql(
          "select T1.ClientID,T1.ClientName from ClientInfo T1 join LevelInfo T2 on T1.LevelID=T2.LevelID "
          "where (ClientID like :memid" + esc + " or ClientName like :nm" + esc + " or jianma like :jm" + esc +
              ") and State=:st",
          {p, p, p, U("正常")});
      if (!rs) {
        msg::Error(U("无此客户信息！"), kTitle, this);
        txtClient->setFocus();
        return;
      }
      QString id = rs->Str("ClientID");
      // Several matches open the client picker seeded with the typed text. Cancelling gives an
      // empty ID and leaves the box as it was.
      if (rs->RecordCount() > 1) {
        id = TSelClientFrm::Pick(this, text);
        if (id.isEmpty()) return;
      }
      // The name is read again by ID, so the box shows the full stored name, which the list query
      // then matches with LIKE.
      const QString name = DM().Scalar("select ClientName from ClientInfo where ClientID=:id", {id}).toString();
      txtClient->setText(name);
      txtClient->setToolTip(QString());
    } else {
      // Suppliers match exactly on ID, name or JianMa rather than by substring. When several
      // match, the first row's ID is taken, and when none match, the supplier picker opens.
      PResultSet rs = DM().RunSql("select Supplierid,Supplier from supplierinfo where supplierid=:sid or supplier=:sp or jianma=:jm",
                                  {text, text, text});
      QString id = rs ? rs->Str("Supplierid") : QString();
      if (!rs) {
        TSelSupplierFrm f(this, text);
        if (ui::ExecModal(&f) != QDialog::Accepted) return;
        id = f.SelectedID();
        if (id.isEmpty()) return;
      }
      txtClient->setText(DM().Scalar("select Supplier from supplierinfo where supplierid=:sid", {id}).toString());
      txtClient->setToolTip(id);  // the hidden ID
    }
  } catch (const EDbError& e) {
    msg::Error(e.Text(), kTitle, this);
  }
}

void TLookTransNoFrm::DeleteClick() {
  // Checked here as well because the Delete key and the context action also reach this method.
  if (!HasRight(kDeleteRight)) return;
  if (DBGridEh2->CurrentRow() < 0) return;
  const QString code = DBGridEh2->FieldStr("Transcode");
  if (!msg::Ask(U("确定要删除此单据【%1】吗？").arg(code), false, kTitle, this)) return;
  QInputDialog in(this);
  in.setWindowTitle(U("删除单据"));
  in.setLabelText(U("请输入删除原因："));
  in.setInputMode(QInputDialog::TextInput);
  if (ui::ExecModal(&in) != QDialog::Accepted) return;
  const QString reason = in.textValue();
  // A reason made only of spaces counts as missing and stops the delete.
  if (reason.trimmed().isEmpty()) {
    msg::Error(DeleteReasonMissingText(), kTitle, this);
    return;
  }
  // An empty text means the document was deleted, and any other text is the message to show.
  const QString err = DeleteTransBill(code, reason);
  if (!err.isEmpty()) {
    msg::Error(err, kTitle, this);
    return;
  }
  // Querying again removes the deleted document and refreshes the lines through LoadLines.
  QueryData();
}

// ---------------------------------------------------------------- printing

bool TLookTransNoFrm::RunReport(const QString& tpl, TMemTable* data, std::function<QVariant(const QString&)> vars,
                                bool ownMessage) {
  TReport rpt;
  // The report's own error display is off, so each failure is reported once by msg::Error below.
  rpt.ShowErrors = false;
  bool ok = rpt.LoadFromFile(tpl);
  if (ok) {
    rpt.SetDataSet(data);
    rpt.SetVariables(std::move(vars));
    ok = FPdfPath.isEmpty() ? rpt.Preview(this) : rpt.ExportPdf(FPdfPath);
  }
  // With ownMessage set, a fixed "打印出错！" is shown instead of the report's ErrorText. Only the list
  // print sets it.
  if (!ok) msg::Error(ownMessage ? U("打印出错！") : rpt.ErrorText(), kTitle, this);
  return ok;
}

QVariant TLookTransNoFrm::ListVar(const QString& name) const {
  const bool sales = FTag == 0;
  if (name == U("单据名称")) return sales ? U("销售单统计") : U("采购单统计");
  if (name == U("开始日期")) return Period->FromText();
  if (name == U("结束日期")) return Period->ToText();
  if (name == U("客供名称")) return sales ? U("客户名称") : U("供货商名称");
  if (name == U("应收应付")) return sales ? U("应收") : U("应付");
  if (name == U("实收实付")) return sales ? U("实收") : U("实付");
  // Unknown variable names return an invalid QVariant.
  return QVariant();
}

void TLookTransNoFrm::PrintListClick() {
  // An empty list prints nothing.
  if (DBGridEh2->RowCount() == 0) return;
  RunReport(report::ReportPath("BillListRpt"), DBGridEh2->DataSet(), [this](const QString& n) { return ListVar(n); },
            true);
}

QVariant TLookTransNoFrm::BillVar(const QString& name) const {
  const bool sales = FTag == 0;
  const TDataGrid* g = DBGridEh2;
  const QString kind = g->FieldStr("TransType");
  const auto money = [g](const char* f) { return g->FieldCur(f).ToDouble(); };
  const auto shop = [](const char* col) {
    // Reads one column of the shop's own record in dbinfo.
    return DM().Scalar(QString("select %1 from dbinfo").arg(col)).toString();
  };
  const auto party = [g, sales](const char* col) {
    // Reads one column of the current document's client or supplier, found by its CSID.
    return sales ? DM().Scalar(QString("select %1 from ClientInfo where ClientID=:id").arg(col), {g->FieldStr("CSID")}).toString()
                 : DM().Scalar(QString("select %1 from Supplierinfo where Supplierid=:id").arg(col), {g->FieldStr("CSID")}).toString();
  };
  if (name == U("单据名称")) {
    // Any sales type other than "销售出库" is titled a return slip, and the purchase side works the
    // same way.
    if (sales) return kind == U("销售出库") ? U("销售出库单") : U("销售退货单");
    return kind == U("采购进货") ? U("采购进货单") : U("采购退货单");
  }
  if (name == U("单号")) return g->FieldStr("Transcode");
  // Keeps the first ten characters of TransDate, the date part of a "YYYY-MM-DD hh:mm:ss" text.
  if (name == U("开单日期")) return g->FieldStr("TransDate").left(10);
  if (name == U("客户名称")) return g->FieldStr("CSName");
  if (name == U("客户电话") || name == U("客户地址")) return QString();
  if (name == U("备注信息")) return g->FieldStr("Remark");
  if (name == U("支付金额")) return money("PayMoney");
  if (name == U("找零")) return money("ChangeMoney");
  if (name == U("优惠金额")) return money("OffersMoney");
  // Debt of this document is receivable minus paid minus discount, so for example 100 − 80 − 5
  // gives 15.
  if (name == U("本单欠款")) return (g->FieldCur("TransMoney") - g->FieldCur("PaidMoney") - g->FieldCur("OffersMoney")).ToDouble();
  // Running debt is looked up only for clients, and purchases print 0.
  if (name == U("累计欠款")) return sales ? GetClientDebt(g->FieldStr("CSID")).ToDouble() : 0.0;
  if (name == U("预付金额")) return 0.0;
  // Prints the logged-in operator's ID, not the document's OperName.
  if (name == U("操作员")) return app::CurOperID;
  // The company fields: the buyer is the client on a sale and the shop on a
  // purchase; the seller's fields are the shop's own (dbinfo).
  if (name == U("单位名称")) return shop("ComName");
  if (name == U("单位电话")) return shop("ComTel");
  if (name == U("单位地址")) return shop("ComAddr");
  if (name == U("购货单位")) return sales ? g->FieldStr("CSName") : shop("ComName");
  if (name == U("购货单位电话")) return sales ? party("Tel") : shop("ComTel");
  if (name == U("购货单位地址")) return sales ? party("Address") : shop("ComAddr");
  return QVariant();
}

void TLookTransNoFrm::PrintBillClick() {
  // Prints only when the current document has lines, using the SaleIO template for sales and
  // StockIO for purchases.
  if (DBGridEh1->RowCount() == 0) return;
  RunReport(report::ReportPath(FTag == 0 ? "SaleIO" : "StockIO"), Lines(),
            [this](const QString& n) { return BillVar(n); }, false);
}

QVariant TLookTransNoFrm::ReceiptVar(const QString& name) const {
  // The same variables the counter hands to the receipt after a checkout.
  const TSysSetCls& s = SysSet();
  const TDataGrid* g = DBGridEh2;
  const QString code = g->FieldStr("Transcode");
  // The receipt settings choose between showing names and showing IDs.
  if (name == U("客户名称")) return s.FbSmallDspCltName ? g->FieldStr("CSName") : g->FieldStr("CSID");
  if (name == U("销售单号")) return code;
  if (name == U("收银员")) return s.FbSmallDspName ? g->FieldStr("OperName") : g->FieldStr("OperID");
  if (name == U("支付金额")) return g->FieldCur("PayMoney").ToString(2);
  if (name == U("优惠金额")) return g->FieldCur("OffersMoney").ToString(2);
  if (name == U("找零")) return g->FieldCur("ChangeMoney").ToString(2);
  if (name == U("本单欠款"))
    return (g->FieldCur("TransMoney") - g->FieldCur("OffersMoney") - g->FieldCur("PaidMoney")).ToString(2);
  if (name == U("转存预付")) {
    // Sums this client's fill-log rows with flag 0 and the remark that ChangeToStoredRemark builds
    // from the document number.
    const QVariant fill = DM().Scalar("select sum(fillmoney) from ClientFillLog where ClientID=:cid and flag=0 and Remark=:rm",
                                      {g->FieldStr("CSID"), ChangeToStoredRemark(code)});
    return Money::FromVariant(fill).ToString(2);
  }
  if (name == U("标题")) return report::SlashLines(s.FSmallTitle);
  if (name == U("脚注")) return report::SlashLines(s.FSmallFooter);
  return QVariant();
}

void TLookTransNoFrm::PrintReceiptClick() {
  // Receipts are printed only for sales documents that have lines.
  if (FTag != 0 || DBGridEh1->RowCount() == 0) return;
  QString tpl = report::ReceiptTemplate(SysSet().FSmallStyle);
  if (tpl.isEmpty()) return;
  // A relative template name is looked up under the report path, and an absolute one is used as it
  // is.
  if (!QFileInfo(tpl).isAbsolute()) tpl = report::ReportPath(tpl);
  RunReport(tpl, Lines(), [this](const QString& n) { return ReceiptVar(n); }, false);
}

void TLookTransNoFrm::ExportClick() { DBGridEh2->ExportData(this); }

bool TLookTransNoFrm::FormKeyDown(QKeyEvent* e) {
  // Delete with no modifiers while the document table has focus is always consumed, even when the
  // tool is disabled, so it never reaches the base handler.
  if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier && DBGridEh2->View()->hasFocus()) {
    if (btnDelete->isEnabled()) DeleteClick();
    return true;
  }
  return TBaseFrm::FormKeyDown(e);
}

void RegisterLookupWindows() {
  // The registry's int becomes the tag: 1 opens purchases and anything else opens sales.
  RegisterWindow("TLookTransNoFrm", [](QWidget* parent, int mode) { TLookTransNoFrm::ShowFrm(mode, parent); });
}
