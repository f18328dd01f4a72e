// An exception that leaves an event handler does not end the program: the
// application logs it, shows it and the window goes on.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>

#include "app_errors.h"
#include "tavi_fixture.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// A window whose button runs what the test gives it; a second button counts
// its clicks (the window still answers).
struct TThrowingWindow : QWidget {
  explicit TThrowingWindow(std::function<void()> act) {
    auto* lay = new QVBoxLayout(this);
    thrower = new QPushButton("throw", this);
    counter = new QPushButton("count", this);
    lay->addWidget(thrower);
    lay->addWidget(counter);
    connect(thrower, &QPushButton::clicked, this, [act] { act(); });
    connect(counter, &QPushButton::clicked, this, [this] { ++clicks; });
  }
  QPushButton* thrower;
  QPushButton* counter;
  int clicks = 0;
};
}  // namespace

class AppErrorsTest : public TaviTest {};

TEST_F(AppErrorsTest, AnExceptionLeavingAHandlerIsLoggedShownAndTheWindowGoesOn) {
  ASSERT_TRUE(dynamic_cast<TTaviApp*>(qApp)) << "the tests run under the program's application";
  struct Case {
    const char* what;
    std::function<void()> act;
    QString shown;
  };
  const Case cases[] = {
      {"database", [] { throw EDbError(U("no such table: nothere"), "42P01"); }, U("no such table: nothere")},
      {"standard", [] { throw std::runtime_error("vector::_M_range_check"); }, U("vector::_M_range_check")},
      {"other", [] { throw 42; }, U("程序内部错误（未知的异常）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TThrowingWindow w(c.act);
    w.show();
    ClearMessages();
    const int caught = TTaviApp::CaughtCount();
    const qlonglong logged = Num("select count(*) from syslog where eventtype=:t", {U("系统错误")});
    QTest::mouseClick(w.thrower, Qt::LeftButton);
    // Shown as an error with its own text, once; logged as a system error.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, msg::Kind::Error);
    EXPECT_EQ(messages[0].title, U("系统提示"));
    EXPECT_EQ(messages[0].text, c.shown);
    EXPECT_EQ(TTaviApp::CaughtCount(), caught + 1);
    EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t", {U("系统错误")}), logged + 1);
    EXPECT_EQ(Num("select count(*) from syslog where eventtype=:t and eventcontent=:c",
                  {U("系统错误"), U("【") + c.shown + U("】！")}),
              1);
    // The window is still there and answers the next click and key.
    EXPECT_TRUE(w.isVisible());
    QTest::mouseClick(w.counter, Qt::LeftButton);
    w.counter->setFocus();
    QTest::keyClick(w.counter, Qt::Key_Space);
    EXPECT_EQ(w.clicks, 2);
  }
}

TEST_F(AppErrorsTest, HalfAPostingLeftOpenIsRolledBackAndNotLoggedIntoIt) {
  // A handler that began a transaction without a guard and threw: nobody
  // will commit it; the log entry stands on its own.
  TThrowingWindow w([] {
    BeginTrans();
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('B9','half')");
    throw EDbError(U("磁盘已满"));
  });
  w.show();
  QTest::mouseClick(w.thrower, Qt::LeftButton);
  EXPECT_FALSE(DM().InTransaction());
  EXPECT_EQ(Num("select count(*) from BrandInfo where BrandID='B9'"), 0);
  EXPECT_EQ(Texts(), QStringList{U("磁盘已满")});
  EXPECT_EQ(Num("select count(*) from syslog where eventcontent=:c", {U("【磁盘已满】！")}), 1);
  // A later posting commits as usual.
  {
    TTransGuard tr;
    DM().Exec("insert into BrandInfo(BrandID,Brand) values('B8','whole')");
    tr.Commit();
  }
  EXPECT_EQ(Num("select count(*) from BrandInfo where BrandID='B8'"), 1);
}

TEST_F(AppErrorsTest, WithoutADatabaseTheErrorIsStillShown) {
  DM().Close();
  TThrowingWindow w([] { throw EDbError(U("数据库未连接")); });
  w.show();
  QTest::mouseClick(w.thrower, Qt::LeftButton);
  EXPECT_EQ(Texts(), QStringList{U("数据库未连接")});
  // Nothing was opened to write the log (it went to stderr).
  EXPECT_FALSE(DM().IsOpen());
}

TEST_F(AppErrorsTest, AnErrorWhilePaintingIsShownAfterThePaint) {
  struct TBadPaint : QWidget {
    bool thrown = false;
    void paintEvent(QPaintEvent*) override {
      if (thrown) return;
      thrown = true;
      throw EDbError(U("画不出来"));
    }
  } w;
  w.resize(100, 100);
  w.show();
  w.repaint();
  // No box inside the paint; it comes with the next events.
  EXPECT_TRUE(Texts().isEmpty());
  QTRY_COMPARE(Texts(), QStringList{U("画不出来")});
  EXPECT_TRUE(w.isVisible());
}
