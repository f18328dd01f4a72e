// The main window's page buttons and menu items open the promotion,
// repricing, label, reminder and import windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QToolButton>

#include "app_env.h"
#include "data_import_frm.h"
#include "goods_action_frm.h"
#include "goods_price_windows.h"
#include "main_frm.h"
#include "modal.h"
#include "oper.h"
#include "remind_frm.h"
#include "tavi_fixture.h"

namespace {
// Turns a UTF-8 literal into a QString, so the Chinese button and menu names compare correctly.
QString U(const char* s) { return QString::fromUtf8(s); }

// TearDown clears the modal hook before the base teardown. A hook that captures a test's locals
// therefore never outlives that test.
class MainEntriesTest : public TaviTest {
 protected:
  void TearDown() override {
    ui::SetModalHook({});
    TaviTest::TearDown();
  }
};

// Operator 000's rights are used, so every entry is expected to be enabled.
TEST_F(MainEntriesTest, PagesAndMenusOpenTheWindows) {
  RegisterGoodsPriceWindows();
  RegisterGoodsActionWindows();
  RegisterRemindWindows();
  RegisterDataImportWindows();
  app::Rights = app::SplitRights(Str("select rights from operinfo where operid='000'"));
  TForm1 main;
  main.FormShow();
  QStringList opened;
  // The hook records the class of each dialog shown modally and returns 0 instead of running it.
  // The promotion editor must come up in add mode with no parent window.
  ui::SetModalHook([&](QDialog* d) {
    opened << QString::fromLatin1(d->metaObject()->className());
    if (auto* e = qobject_cast<TGoodsActionEditFrm*>(d)) {
      EXPECT_EQ(e->FTag, 0);  // add mode, alone
      EXPECT_EQ(e->FParentFrm, nullptr);
    }
    return 0;
  });
  const struct {
    TFrameBase* page;
    const char* button;
    const char* cls;
  } buttons[] = {
      {main.StorageMngFrame1, "商品批量调价", "TGoodsCPFrm"},
      {main.DailyMngFrame1, "每日提醒", "TDayRemindFrm"},
      {main.DailyMngFrame1, "提醒管理", "TRemindMngFrm"},
      {main.DailyMngFrame1, "打印商品条码", "TPrintGoodsBarFrm"},
      {main.DailyMngFrame1, "添加促销商品", "TGoodsActionEditFrm"},
      {main.DailyMngFrame1, "促销活动管理", "TGoodsActionMngFrm"},
      {main.SysSetFrame1, "数据导入", "TDataImportFrm"},
  };
  // Each click must open exactly one dialog, of the expected class. Opening none, two or another
  // class fails with the button's name.
  for (const auto& b : buttons) {
    opened.clear();
    QToolButton* tb = b.page->buttons.value(U(b.button));
    ASSERT_TRUE(tb) << b.button;
    tb->click();
    EXPECT_EQ(opened, QStringList{b.cls}) << b.button;
  }
  const struct {
    const char* action;
    const char* cls;
  } menus[] = {
      {"库存管理/商品批量调价", "TGoodsCPFrm"},
      {"日常管理/每日提醒", "TDayRemindFrm"},
      {"日常管理/提醒管理", "TRemindMngFrm"},
      {"日常管理/打印商品条码", "TPrintGoodsBarFrm"},
      {"系统设置/数据导入", "TDataImportFrm"},
  };
  for (const auto& m : menus) {
    opened.clear();
    // Actions are looked up by their menu/item path text.
    QAction* a = main.actions.value(U(m.action));
    ASSERT_TRUE(a) << m.action;
    a->trigger();
    EXPECT_EQ(opened, QStringList{m.cls}) << m.action;
  }
  EXPECT_TRUE(Texts().isEmpty()) << Texts().join("|").toStdString();
}

// With right 710 taken away, the button and the menu item are disabled, and clicking or triggering
// them opens nothing.
TEST_F(MainEntriesTest, TheImportNeedsItsOwnRight) {
  RegisterDataImportWindows();
  app::Rights = app::SplitRights(Str("select rights from operinfo where operid='000'"));
  app::Rights.removeAll("710");
  TForm1 main;
  main.FormShow();
  int opened = 0;
  ui::SetModalHook([&](QDialog*) {
    ++opened;
    return 0;
  });
  QToolButton* b = main.SysSetFrame1->buttons.value(U("数据导入"));
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(main.actions.value(U("系统设置/数据导入"))->isEnabled());
  b->click();
  main.actions.value(U("系统设置/数据导入"))->trigger();
  EXPECT_EQ(opened, 0);
  app::Rights << "710";
  // The rights are applied again to the window already shown. Only then does the button become
  // enabled, and one click opens one dialog.
  ApplyRights(&main);
  EXPECT_TRUE(b->isEnabled());
  b->click();
  EXPECT_EQ(opened, 1);
}

}  // namespace
