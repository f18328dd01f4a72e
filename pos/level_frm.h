#pragma once
// "会员级别设置" (the level list) and "会员级别编辑" (its editor).
#include "base_frm.h"

class QLineEdit;
class QToolButton;
class QPushButton;
class TDataGrid;
class TNumEdit;

class TLevelSetFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TLevelSetFrm(QWidget* parent = nullptr);
  static int ShowForm(QWidget* parent = nullptr);

  // Reloads the level list, keeping the selected level.
  void LoadData();
  void btnAddClick();
  void btnModClick();
  void btnDelClick();

  TDataGrid* DBGridEh1;
  QToolButton* btnAdd;
  QToolButton* btnMod;
  QToolButton* btnDel;
  QToolButton* btnClose;

 protected:
  // F2, F3 and F4 press "添加[F2]", "修改[F3]" and "删除[F4]".
  bool FormKeyDown(QKeyEvent* e) override;
};

class TEditLevelFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // FTag 0 adds a level, 1 edits `levelID`; `list` is reloaded after a save.
  TEditLevelFrm(int tag, const QString& levelID = QString(), TLevelSetFrm* list = nullptr);

  void btnSaveClick();
  QString FLevelID;

  QLineEdit* Edit1;
  TNumEdit* KvoNumEdit1;  // discount factor, at most 1
  TNumEdit* KvoNumEdit2;  // points of the upgrade
  QPushButton* btnSave;
  QPushButton* btnCancel;
};

void RegisterLevelWindows();
