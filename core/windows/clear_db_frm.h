#pragma once
// "数据库清理": the clearing options of cleardb, one at a time.
#include "base_frm.h"

class QButtonGroup;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;

class TClearDBFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TClearDBFrm(QWidget* parent = nullptr);

  QGroupBox* GroupBox1;        // "数据库清理选项"
  QButtonGroup* RadioGroup1;   // options 0..3, none preselected
  QRadioButton* Options[4];
  QDateEdit* DateTimePicker1;  // period of option 0: from
  QDateEdit* DateTimePicker2;  // to
  QPushButton* BitBtn1;        // "确定"
  QPushButton* BitBtn2;        // "取消"

  // The chosen option, or -1.
  int ItemIndex() const;
  void FormShow();
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool shown_ = false;
};
