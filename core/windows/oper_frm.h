#pragma once
#include <functional>

#include "base_frm.h"

class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

// "添加操作员": adds or edits an operator with a tick-box tree of rights.
class TAddOperFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // FTag 0 adds; 1 edits the operator `operId`.
  TAddOperFrm(QWidget* parent, int tag, const QString& operId = QString());
  void BtnOkClick();

  // Called after every save so the list can reload.
  std::function<void()> OnSaved;

  QLineEdit* txtID;
  QLineEdit* txtName;
  QLineEdit* txtPsw;
  QLineEdit* txtPsw2;
  QLineEdit* txtTel;
  QPlainTextEdit* memRemark;
  QTreeWidget* tvRights;
};

class QToolButton;
class TDataGrid;

// "操作员设置": the operators and the rights of the one clicked.
class TOperSetFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TOperSetFrm(QWidget* parent = nullptr);
  void LoadData();
  void GridRowChanged();
  void BtnAddClick();
  void BtnModClick();
  void BtnDelClick();
  void BtnStopClick();

  TDataGrid* DBGridEh_Oper;
  QTreeWidget* tvRights;
  QToolButton* btnAdd;
  QToolButton* btnMod;
  QToolButton* btnDel;
  QToolButton* btnStop;
  QToolButton* btnClose;
};

// Registers the windows of the core that the main window opens by name.
void RegisterCoreWindows();
