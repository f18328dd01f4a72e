/*
 * Builds category and rights trees from NodeList() breadth-first, storing each record's code in
 * the item under a user role. NodeCode, FindNode, CheckedCodes and SetCheckedCodes walk the tree
 * and read that role, matching codes without regard to case. TTreeCombo shows such a tree in a
 * popup frame instead of the combo's own list. Its closed box holds one entry whose data is the
 * chosen code, and the tree item is found again by searching for that code. Check trees rely on
 * Qt's auto-tristate flag, so group states follow their members.
 */
#include "tree_fill.h"

#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <deque>
#include <functional>
#include <vector>

#include "define_fun.h"

namespace {

// Role that holds the record's code. Items without it were not made by Fill, and FindNode passes
// over them.
constexpr int kCodeRole = Qt::UserRole;

// Adds the subtree of `code` below `parent` (or at the top level). Each
// record is placed once at most, so bad data (a node that is its own
// ancestor) cannot loop. Returns the nodes made.
std::vector<QTreeWidgetItem*> Fill(const QString& code, QTreeWidgetItem* parent, QTreeWidget* tree, bool check) {
  std::vector<QTreeWidgetItem*> made;
  // Children go under `parent` when it is given, so `tree` may be null only in that case.
  if (!tree && !parent) return made;
  const QVector<TNodeRec>& nodes = NodeList();
  QHash<QString, std::vector<int>> children;
  // Index of record positions by lower-cased parent code, built once per call, so each job needs
  // one hash lookup; within a bucket the records keep list order.
  for (int i = 0; i < nodes.size(); ++i) children[nodes[i].ParentCode.toLower()].push_back(i);
  // Marks records already placed. A record reached a second time, for example through a cycle
  // A→B→A, is skipped, and this keeps the loop finite.
  std::vector<bool> used(static_cast<size_t>(nodes.size()), false);

  struct Job {
    QString code;
    QTreeWidgetItem* parent;
  };
  std::deque<Job> jobs{{code, parent}};
  // The queue gives breadth-first order: if A has children B and C, and B has child D, then B and
  // C are added before D.
  while (!jobs.empty()) {
    const Job job = jobs.front();
    jobs.pop_front();
    const auto it = children.constFind(job.code.toLower());
    if (it == children.constEnd()) continue;
    for (int i : *it) {
      if (used[static_cast<size_t>(i)]) continue;
      used[static_cast<size_t>(i)] = true;
      const TNodeRec& n = nodes[i];
      auto* item = new QTreeWidgetItem(QStringList{n.Name});
      item->setData(0, kCodeRole, n.Code);
      if (check) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
      }
      if (job.parent)
        job.parent->addChild(item);
      else
        tree->addTopLevelItem(item);
      made.push_back(item);
      // The new item is queued with its own code, so its children attach under it.
      jobs.push_back({n.Code, item});
    }
  }
  return made;
}

// Fill gives a check state only to check-tree items, so a set CheckStateRole marks a node with a
// tick box.
bool HasCheckBox(const QTreeWidgetItem* item) { return item->data(0, Qt::CheckStateRole).isValid(); }

void ForEachNode(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& f) {
  f(item);
  for (int i = 0; i < item->childCount(); ++i) ForEachNode(item->child(i), f);
}

void ForEachNode(const QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& f) {
  if (!tree) return;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) ForEachNode(tree->topLevelItem(i), f);
}

}  // namespace

// ---------------------------------------------------------------- fill routines

void FillTreeView(const QString& code, QTreeWidgetItem* parent, QTreeWidget* tree) {
  Fill(code, parent, tree, false);
}

void FillTreeCombo(const QString& code, QTreeWidgetItem* parent, TTreeCombo* combo) {
  if (!combo) return;
  Fill(code, parent, combo->Tree(), false);
}

void FillCheckTree(const QString& code, QTreeWidgetItem* parent, QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> made = Fill(code, parent, tree, true);
  // A parent that already had a tick box may now have children, so it also gets the group flag
  // below.
  if (parent && HasCheckBox(parent)) made.push_back(parent);
  // Groups take their state from their members.
  for (QTreeWidgetItem* item : made)
    if (item->childCount() > 0) item->setFlags(item->flags() | Qt::ItemIsAutoTristate);
}

QString NodeCode(const QTreeWidgetItem* item) { return item ? item->data(0, kCodeRole).toString() : QString(); }

QTreeWidgetItem* FindNode(const QTreeWidget* tree, const QString& code) {
  QTreeWidgetItem* found = nullptr;
  ForEachNode(tree, [&](QTreeWidgetItem* item) {
    // After the first match, `found` blocks any later match, although the walk still visits every
    // node.
    if (!found && item->data(0, kCodeRole).isValid() && NodeCode(item).compare(code, Qt::CaseInsensitive) == 0)
      found = item;
  });
  return found;
}

QStringList CheckedCodes(const QTreeWidget* tree) {
  QStringList out;
  ForEachNode(tree, [&](QTreeWidgetItem* item) {
    if (HasCheckBox(item) && item->checkState(0) == Qt::Checked) out << NodeCode(item);
  });
  return out;
}

void SetCheckedCodes(QTreeWidget* tree, const QStringList& codes) {
  QSet<QString> set;
  for (const QString& c : codes) set.insert(c.toLower());
  ForEachNode(tree, [&](QTreeWidgetItem* item) {
    // Members first decide; a group with members follows them by itself.
    if (!HasCheckBox(item)) return;
    // The walk visits a group before its members. Setting an auto-tristate group would push that
    // state down to every member. Only plain nodes are set here, and Qt then recomputes each group
    // from them.
    if (item->childCount() > 0 && (item->flags() & Qt::ItemIsAutoTristate)) return;
    item->setCheckState(0, set.contains(NodeCode(item).toLower()) ? Qt::Checked : Qt::Unchecked);
  });
}

// ---------------------------------------------------------------- TTreeCombo

TTreeCombo::TTreeCombo(QWidget* parent) : QComboBox(parent) {
  // A Qt::Popup frame stands in for the combo's own list; showPopup places and sizes it.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setFrameShape(QFrame::StyledPanel);
  auto* lay = new QVBoxLayout(popup_);
  lay->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(popup_);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  lay->addWidget(tree_);
  // The filter lets Esc close only the popup (see eventFilter).
  tree_->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { Choose(item); });
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { Choose(item); });
}

bool TTreeCombo::PopupVisible() const { return popup_->isVisible(); }

// The code comes from the data of the single entry at index 0, not from the tree's current item.
QString TTreeCombo::Code() const { return count() > 0 ? itemData(0).toString() : QString(); }

bool TTreeCombo::SetCode(const QString& code) {
  QTreeWidgetItem* item = FindNode(tree_, code);
  SetCurrentNode(item);
  return item != nullptr;
}

void TTreeCombo::SetCurrentNode(QTreeWidgetItem* item) {
  // The closed box holds one entry: the chosen node.
  clear();
  if (!item) return;
  addItem(item->text(0), NodeCode(item));
  setCurrentIndex(0);
  // Keeps the tree's cursor on the chosen node, so the next popup opens at it.
  tree_->setCurrentItem(item);
}

// The node is looked up by code on every call. After the tree is refilled, this returns the new
// item with that code, or null if there is none.
QTreeWidgetItem* TTreeCombo::CurrentNode() const { return count() > 0 ? FindNode(tree_, Code()) : nullptr; }

void TTreeCombo::ClearTree() {
  SetCurrentNode(nullptr);
  tree_->clear();
}

void TTreeCombo::showPopup() {
  const int w = std::max(width(), 200);
  // Height is about twelve rows plus 8 px, kept between 160 and 320. For example, 20 px rows give
  // 248. An empty tree yields a negative hint, and the height becomes 160.
  const int h = std::max(160, std::min(320, tree_->sizeHintForRow(0) * 12 + 8));
  QPoint pos = mapToGlobal(QPoint(0, height()));
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // If there is no room below the box, the popup opens above it. If it would run past the right
    // edge, it is moved left to end at that edge.
    if (pos.y() + h > area.bottom()) pos.setY(mapToGlobal(QPoint(0, 0)).y() - h);
    if (pos.x() + w > area.right()) pos.setX(area.right() - w);
  }
  popup_->setGeometry(QRect(pos, QSize(w, h)));
  if (QTreeWidgetItem* cur = CurrentNode()) {
    tree_->setCurrentItem(cur);
    tree_->scrollToItem(cur);
  }
  popup_->show();
  // Focus goes to the tree, so arrow keys and Enter (itemActivated) work at once.
  tree_->setFocus();
}

void TTreeCombo::hidePopup() { popup_->hide(); }

void TTreeCombo::Choose(QTreeWidgetItem* item) {
  if (!item) return;
  SetCurrentNode(item);
  hidePopup();
  // Focus returns to the box before NodeChosen is emitted, and by then Code() already holds the
  // new code.
  setFocus();
  emit NodeChosen(Code());
}

bool TTreeCombo::eventFilter(QObject* o, QEvent* e) {
  if (o == tree_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
    hidePopup();
    // Returning true uses up the Esc, so it goes no further than closing the popup.
    return true;
  }
  return QComboBox::eventFilter(o, e);
}
