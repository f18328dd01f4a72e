// Category and rights trees from the node list: plain tree, tree drop-down,
// tick-box tree with groups.
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "define_fun.h"
#include "tavi_fixture.h"
#include "tree_fill.h"

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The tree as indented lines "name[code]" (check state appended for tick boxes).
void Dump(const QTreeWidgetItem* item, int depth, QString* out) {
  *out += QString(depth, ' ') + item->text(0);
  const QString code = NodeCode(item);
  if (!code.isEmpty()) *out += '[' + code + ']';
  if (item->data(0, Qt::CheckStateRole).isValid()) *out += QString(" ") + QString("-~x").at(int(item->checkState(0)));
  *out += '\n';
  for (int i = 0; i < item->childCount(); ++i) Dump(item->child(i), depth + 1, out);
}
QString Dump(const QTreeWidget& tree) {
  QString out;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) Dump(tree.topLevelItem(i), 0, &out);
  return out;
}
}  // namespace

class TreeTest : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    DM().Exec("delete from goodscategory");
    DM().Exec(
        "insert into goodscategory(categoryid,category,parentid) values"
        "('02','裤装','0'),('0101','T恤','01'),('01','上装','0'),('0102','衬衫','01'),('010101','短袖','0101'),"
        "('0201','牛仔裤','02'),('0A','配饰','0'),('0A01','帽子','0a'),"  // parent code in other case
        "('99','自己','99'),('X1','环一','X2'),('X2','环二','X1')");      // bad data: loops
    LoadCategoryList();
  }
  void TearDown() override {
    ClearNodeList();
    TaviTest::TearDown();
  }
};

TEST_F(TreeTest, TreeViewUnderRootInListOrder) {
  QTreeWidget tree;
  auto* root = new QTreeWidgetItem(&tree, QStringList{U("所有类别")});
  FillTreeView("0", root, &tree);
  EXPECT_EQ(Dump(tree), U("所有类别\n"
                          " 上装[01]\n"
                          "  T恤[0101]\n"
                          "   短袖[010101]\n"
                          "  衬衫[0102]\n"
                          " 裤装[02]\n"
                          "  牛仔裤[0201]\n"
                          " 配饰[0A]\n"
                          "  帽子[0A01]\n"));
  EXPECT_EQ(FindNode(&tree, "0a01")->text(0), U("帽子"));
  EXPECT_EQ(FindNode(&tree, "nope"), nullptr);

  // At the top level, and from an inner code.
  QTreeWidget top;
  FillTreeView("01", nullptr, &top);
  EXPECT_EQ(Dump(top), U("T恤[0101]\n"
                         " 短袖[010101]\n"
                         "衬衫[0102]\n"));
}

TEST_F(TreeTest, LoopsInTheDataEndTheFill) {
  QTreeWidget self, ring;
  FillTreeView("99", nullptr, &self);
  EXPECT_EQ(Dump(self), U("自己[99]\n"));
  FillTreeView("X1", nullptr, &ring);
  EXPECT_EQ(Dump(ring), U("环二[X2]\n"
                          " 环一[X1]\n"));
  // Neither is reachable from the root.
  QTreeWidget all;
  FillTreeView("0", nullptr, &all);
  EXPECT_EQ(all.topLevelItemCount(), 3);
  // Nothing to fill into: no crash.
  FillTreeView("0", nullptr, nullptr);
  FillTreeCombo("0", nullptr, nullptr);
}

TEST_F(TreeTest, CheckTreeGroupsFollowTheirMembers) {
  DM().Exec("delete from rightsinfo");
  DM().Exec(
      "insert into rightsinfo(rightid,rightname,parentid) values"
      "('100','销售管理','0'),('101','销售出库','100'),('102','销售退货','100'),"
      "('200','采购管理','0'),('201','采购入库','200'),('300','空组','0')");
  LoadRightsList();
  QTreeWidget tree;
  FillCheckTree("0", nullptr, &tree);
  EXPECT_EQ(Dump(tree), U("销售管理[100] -\n"
                          " 销售出库[101] -\n"
                          " 销售退货[102] -\n"
                          "采购管理[200] -\n"
                          " 采购入库[201] -\n"
                          "空组[300] -\n"));
  auto check = [&](const char* code, Qt::CheckState s) {
    // The view's tick box sets the same item data.
    QTreeWidgetItem* item = FindNode(&tree, code);
    ASSERT_NE(item, nullptr) << code;
    item->setData(0, Qt::CheckStateRole, int(s));
  };
  struct Step { const char* code; Qt::CheckState state; const char* checked; const char* group100; };
  const Step steps[] = {
      {"101", Qt::Checked, "101", "~"},               // one member: group partly checked, not stored
      {"102", Qt::Checked, "100,101,102", "x"},       // all members: the group too, before them
      {"101", Qt::Unchecked, "102", "~"},
      {"100", Qt::Checked, "100,101,102", "x"},       // the group checks all its members
      {"100", Qt::Unchecked, "", "-"},
      {"300", Qt::Checked, "300", "-"},               // a group without members is a node of its own
      {"200", Qt::Checked, "200,201,300", "-"},
  };
  for (const Step& s : steps) {
    check(s.code, s.state);
    EXPECT_EQ(CheckedCodes(&tree).join(','), QString(s.checked)) << s.code;
    EXPECT_EQ(QString("-~x").at(int(FindNode(&tree, "100")->checkState(0))), QChar(s.group100[0])) << s.code;
  }

  // Stored rights shown again: members decide their group's state.
  struct Load { QStringList codes; const char* checked; };
  const Load loads[] = {
      {{"101"}, "101"},
      {{"100", "101", "102"}, "100,101,102"},
      {{"100"}, ""},  // a group stored without members shows unchecked
      {{"201", "300", "nope"}, "200,201,300"},
      {{}, ""},
  };
  for (const Load& l : loads) {
    SetCheckedCodes(&tree, l.codes);
    EXPECT_EQ(CheckedCodes(&tree).join(','), QString(l.checked)) << l.codes.join(',').toStdString();
  }
}

TEST_F(TreeTest, CheckTreeOfAllRights) {
  LoadRightsList();
  QTreeWidget tree;
  FillCheckTree("0", nullptr, &tree);
  EXPECT_EQ(tree.topLevelItemCount(), Num("select count(*) from rightsinfo where parentid='0'"));
  QStringList all;
  for (const TNodeRec& n : NodeList()) all << n.Code;
  SetCheckedCodes(&tree, all);
  EXPECT_EQ(CheckedCodes(&tree).size(), all.size());
  for (int i = 0; i < tree.topLevelItemCount(); ++i) EXPECT_EQ(tree.topLevelItem(i)->checkState(0), Qt::Checked);
}

TEST_F(TreeTest, TreeDropDownChoosesANode) {
  QWidget host;
  TTreeCombo combo(&host);
  host.show();
  auto* root = new QTreeWidgetItem(combo.Tree(), QStringList{U("所有类别")});
  root->setData(0, Qt::UserRole, "");
  FillTreeCombo("0", root, &combo);
  combo.Tree()->expandAll();
  EXPECT_EQ(combo.Code(), "");
  EXPECT_EQ(combo.currentText(), "");

  QSignalSpy chosen(&combo, &TTreeCombo::NodeChosen);
  combo.showPopup();
  ASSERT_TRUE(combo.PopupVisible());
  QTreeWidgetItem* shirt = FindNode(combo.Tree(), "0102");
  ASSERT_NE(shirt, nullptr);
  const QRect r = combo.Tree()->visualItemRect(shirt);
  QTest::mouseClick(combo.Tree()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_FALSE(combo.PopupVisible());
  EXPECT_EQ(combo.Code(), "0102");
  EXPECT_EQ(combo.currentText(), U("衬衫"));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), "0102");

  // Keyboard: Esc leaves the choice, Enter takes the current node.
  combo.showPopup();
  QTest::keyClick(combo.Tree(), Qt::Key_Escape);
  EXPECT_FALSE(combo.PopupVisible());
  EXPECT_EQ(combo.Code(), "0102");
  combo.showPopup();
  EXPECT_EQ(combo.Tree()->currentItem(), shirt);  // the list opens on the chosen node
  combo.Tree()->setCurrentItem(FindNode(combo.Tree(), "0201"));
  QTest::keyClick(combo.Tree(), Qt::Key_Return);
  EXPECT_FALSE(combo.PopupVisible());
  EXPECT_EQ(combo.currentText(), U("牛仔裤"));
  EXPECT_EQ(chosen.count(), 2);

  // By code, as windows restore a choice.
  EXPECT_TRUE(combo.SetCode("0a01"));
  EXPECT_EQ(combo.currentText(), U("帽子"));
  EXPECT_EQ(combo.CurrentNode(), FindNode(combo.Tree(), "0A01"));
  EXPECT_FALSE(combo.SetCode("nope"));
  EXPECT_EQ(combo.Code(), "");
  EXPECT_EQ(chosen.count(), 2);  // only the user's choices are signalled

  combo.SetCode("01");
  combo.ClearTree();
  EXPECT_EQ(combo.Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(combo.Code(), "");
  EXPECT_EQ(combo.CurrentNode(), nullptr);
}
