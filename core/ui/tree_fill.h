#pragma once
// Category and rights trees built from the node list (define_fun.h): a plain
// tree, a drop-down tree selector and a tree with tick boxes whose groups show
// checked, unchecked or partly checked.
#include <QComboBox>
#include <QString>
#include <QStringList>

class QFrame;
class QTreeWidget;
class QTreeWidgetItem;

// A drop-down whose list is a tree: the closed box shows the chosen node's
// name; Code() is its code. The tree (Tree()) is filled with FillTreeCombo.
class TTreeCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit TTreeCombo(QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return tree_; }
  bool PopupVisible() const;

  // Code of the chosen node (empty when none).
  QString Code() const;
  // Chooses the node with that code (first match, regardless of case); false
  // and nothing chosen when there is none.
  bool SetCode(const QString& code);
  // Chooses a node of the tree (null: none).
  void SetCurrentNode(QTreeWidgetItem* item);
  QTreeWidgetItem* CurrentNode() const;
  // Empties the tree and the choice.
  void ClearTree();

  void showPopup() override;
  void hidePopup() override;

 signals:
  // A node was chosen by the user (click or Enter in the list).
  void NodeChosen(const QString& code);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Choose(QTreeWidgetItem* item);

  QFrame* popup_ = nullptr;
  QTreeWidget* tree_ = nullptr;
};

// Adds, below `parent` (or at the top level of `tree` when null), one node
// per node-list record whose parent code equals `code`, in list order, then
// their children in turn. Each node shows the name and carries the code
// (NodeCode). Codes compare without regard to case, as in the database; a
// record that would become its own ancestor is left out.
void FillTreeView(const QString& code, QTreeWidgetItem* parent, QTreeWidget* tree);
void FillTreeCombo(const QString& code, QTreeWidgetItem* parent, TTreeCombo* combo);
// The same with a tick box on every node, all unchecked; a node with
// children is a group: checking it checks all of them, and it shows checked
// when all are, unchecked when none are, partly checked otherwise.
void FillCheckTree(const QString& code, QTreeWidgetItem* parent, QTreeWidget* tree);

// Code carried by a node (empty for a node not made by the fill routines).
QString NodeCode(const QTreeWidgetItem* item);
// First node with that code, in tree order (regardless of case); null when none.
QTreeWidgetItem* FindNode(const QTreeWidget* tree, const QString& code);

// Codes of the nodes in the checked state, in tree order: groups when fully
// checked, never when partly checked.
QStringList CheckedCodes(const QTreeWidget* tree);
// Checks the nodes listed (regardless of case) and unchecks the others; a
// group with children takes its state from them.
void SetCheckedCodes(QTreeWidget* tree, const QStringList& codes);
