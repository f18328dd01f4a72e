// Receipts as the customer gets them: a bill posted at the counter is printed
// with the shipped template of each receipt style, to a PDF file, and read
// back with pdftotext; the reprint of the last bill prints the same paper.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "checkout_post.h"
#include "data_grid.h"
#include "define_fun.h"
#include "edits.h"
#include "mem_table.h"
#include "modal.h"
#include "pos_sale_frm.h"
#include "report.h"
#include "sys_set.h"
#include "tavi_fixture.h"
#include "trans_reckon_frm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

// Lets gtest print a QString in failure messages as quoted UTF-8 text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }
Money M(double v) { return Money::FromDouble(v); }

QString PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  // A timeout of 60 s or a non-zero exit gives an empty string, which the test reports as
  // "pdftotext read nothing".
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

class ReceiptPrintTest : public TaviDemoTest {
 protected:
  void SetUp() override {
    TaviDemoTest::SetUp();
    fixture::CopyReportTemplates(Home());
    PosSeams() = TPosSeams{};
    // Each printed receipt is exported to receiptN.pdf, where N is the count so far. The path is
    // recorded before the export, and the seam returns the export's result.
    PosSeams().printReceipt = [this](TReport& r) {
      const QString path = out.path() + QString("/receipt%1.pdf").arg(pdfs.size());
      pdfs << path;
      return r.ExportPdf(path);
    };
    SysSet().FbFrontDefClt = false;
    SysSet().FbDebts = true;
    SysSet().FbReckonPrint = true;
    SysSet().FSmallTitle = U("小店/欢迎光临");
    DM().Exec("update GoodsDetailInfo set CurStorageCount=50");
  }
  void TearDown() override {
    // With TAVI_SHOTS set the printed receipts are kept to look at.
    const QString keep = qEnvironmentVariable("TAVI_SHOTS");
    if (!keep.isEmpty()) {
      QDir().mkpath(keep);
      for (const QString& p : pdfs) {
        // The style prefix keeps the four styles' files apart. The old file is removed first
        // because QFile::copy does not overwrite an existing file.
        const QString to = keep + "/" + QString("style%1_").arg(SysSet().FSmallStyle) + QFileInfo(p).fileName();
        QFile::remove(to);
        QFile::copy(p, to);
      }
    }
    ui::SetModalHook({});
    PosSeams() = TPosSeams{};
    TaviDemoTest::TearDown();
  }
  QTemporaryDir out;
  QStringList pdfs;
};

TEST_F(ReceiptPrintTest, EveryStylePrintsThePostedBillAndTheReprintIsTheSame) {
  const QString g1 = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
  const QString g2 = Str("select GoodsID from GoodsDetailInfo where StyleID<>'A001' order by GoodsID limit 1");
  const QString name1 = Str("select GoodsName from GoodsInfo T1 join GoodsDetailInfo T2 on T1.StyleID=T2.StyleID where GoodsID=:g", {g1});
  const QString name2 = Str("select GoodsName from GoodsInfo T1 join GoodsDetailInfo T2 on T1.StyleID=T2.StyleID where GoodsID=:g", {g2});
  // The names must differ, so counting name2 below finds only the second goods' lines.
  ASSERT_NE(name1, name2);
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(style);
    SysSet().FSmallStyle = style;
    pdfs.clear();
    TPosSaleFrm frm;
    frm.show();
    frm.txtClient->setText("1001");
    frm.txtClientKeyPress();
    for (const QString& g : {g1, g2, g2}) {
      // The code is typed into the goods box before each lookup, as the counter does.
      frm.txtGoods->setText(g);
      frm.GoodsLookup(g, false);
    }
    ASSERT_EQ(frm.MTE_List->RecordCount(), 3);
    const Money amount = frm.BillAmount();
    ASSERT_GT(amount, M(50));
    // 50 in cash on credit: the rest is owed.
    ui::SetModalHook([](QDialog* d) {
      auto* f = qobject_cast<TTransReckonFrm*>(d);
      if (!f) return 0;
      f->show();
      f->acePayMoney->SetValue(M(50));
      f->CheckBox1->setChecked(true);
      // With receipt printing on, the dialog is expected to start with CheckBox3 already checked.
      EXPECT_TRUE(f->CheckBox3->isChecked());
      f->BitBtn1Click();
      f->hide();
      return f->result();
    });
    const QString code = frm.TransCode();
    frm.ToolButton2Click();
    ASSERT_EQ(LastText(), U("单据保存完成！"));
    EXPECT_TRUE(Texts().filter(U("小票打印失败")).isEmpty()) << Texts().join('\n').toStdString();
    ASSERT_EQ(pdfs.size(), 1);
    const QString first = PdfText(pdfs[0]);
    ASSERT_FALSE(first.isEmpty()) << "pdftotext read nothing";
    const QString owed = (amount - M(50)).ToString(2);
    // Since amount exceeds 50, the change is negative. For example, with amount 180 the owed value
    // is "130.00" and the change is the negative of it.
    const QString change = (M(50) - amount).ToString(2);
    for (const QString& want : {code, U("小店"), U("欢迎光临"), Str("select ClientName from ClientInfo where ClientID='1001'"),
                                U("系统管理员"), name1, name2, amount.ToString(2), QString("50.00"), change, owed,
                                U("本单欠款"), U("谢谢惠顾"),
                                Str("select TransDate from TransInfo where Transcode=:c", {code})})
      EXPECT_TRUE(first.contains(want)) << "lacks " << want.toStdString() << "\n" << first.toStdString();
    // Every line: the second goods twice, each with its amount.
    EXPECT_EQ(first.count(name2), 2) << first.toStdString();
    const PResultSet lines = RunSql("select nmoney from TransDetail where Transcode=:c", {code});
    int n = 0;
    // Each posted line's amount must appear, three lines in all.
    for (PResultSet rs = lines; rs && !rs->Eof(); rs->Next(), ++n)
      EXPECT_TRUE(first.contains(rs->Cur("nmoney").ToString(2))) << first.toStdString();
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(first.contains('[')) << first.toStdString();

    // "补打小票": the same paper again.
    ClearMessages();
    Answer({true});
    frm.ReprintLast();
    EXPECT_TRUE(Texts().filter(U("小票打印失败")).isEmpty()) << Texts().join('\n').toStdString();
    ASSERT_EQ(pdfs.size(), 2);
    // The reprint must give text identical to the first paper.
    EXPECT_EQ(PdfText(pdfs[1]), first);
    frm.hide();
  }
}

TEST_F(ReceiptPrintTest, ChangeMovedOntoTheCardShowsOnTheReceiptAndItsReprint) {
  SysSet().FbChangeToPrepaid = true;
  SysSet().FSmallStyle = 0;
  const QString g1 = Str("select GoodsID from GoodsDetailInfo where StyleID='A001' order by GoodsID limit 1");
  TPosSaleFrm frm;
  frm.show();
  frm.txtClient->setText("1001");
  frm.txtClientKeyPress();
  frm.GoodsLookup(g1, false);
  const Money amount = frm.BillAmount();
  const Money balance = Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1001'"));
  ui::SetModalHook([amount](QDialog* d) {
    auto* f = qobject_cast<TTransReckonFrm*>(d);
    if (!f) return 0;
    f->show();
    // Paying 20 more than the bill with CheckBox2 checked moves the 20 change onto the client's
    // balance, as the next check expects.
    f->acePayMoney->SetValue(amount + M(20));
    f->CheckBox2->setChecked(true);
    f->BitBtn1Click();
    f->hide();
    return f->result();
  });
  frm.ToolButton2Click();
  ASSERT_EQ(LastText(), U("单据保存完成！"));
  EXPECT_EQ(Money::FromVariant(DM().Scalar("select Balance from ClientInfo where ClientID='1001'")), balance + M(20));
  ASSERT_EQ(pdfs.size(), 1);
  const QString first = PdfText(pdfs[0]);
  // \s* allows whatever spacing the layout puts between the label and 20.00.
  EXPECT_TRUE(first.contains(QRegularExpression(U("转存预付：\\s*20.00")))) << first.toStdString();
  Answer({true});
  frm.ReprintLast();
  ASSERT_EQ(pdfs.size(), 2);
  EXPECT_EQ(PdfText(pdfs[1]), first);
}
