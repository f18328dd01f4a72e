/*
 * A dialog that chooses one of four ways of clearing the database, the first with a date range. On
 * "确定" it checks that an option is chosen, asks for confirmation, and passes the option index and
 * both dates to cleardb::Run. The dates are set to a fixed start and today when the dialog is
 * built, and again on its first show. A database error is shown as a message, and the dialog stays
 * open whatever the outcome.
 */
#include "clear_db_frm.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "clear_db.h"
#include "dm.h"
#include "msg.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QDateEdit* DatePicker(const char* name) {
  auto* d = new QDateEdit;
  d->setObjectName(name);
  d->setCalendarPopup(true);
  d->setDisplayFormat("yyyy-MM-dd");
  return d;
}
}  // namespace

TClearDBFrm::TClearDBFrm(QWidget* parent) : TBaseFrm(parent) {
  setObjectName("ClearDBFrm");
  setWindowTitle(U("数据库清理"));
  auto* v = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox(U("数据库清理选项"));
  v->addWidget(GroupBox1);
  auto* g = new QVBoxLayout(GroupBox1);
  RadioGroup1 = new QButtonGroup(this);
  const char* const texts[4] = {"清理营业数据从", "清理所有营业数据包括商品库存，只保留基础信息以及系统默认数据",
                                "所有客户积分清零", "清理所有数据，只保留系统默认数据"};
  // Each button's id in RadioGroup1 is its index, so checkedId gives the option number that
  // cleardb::Run receives.
  for (int i = 0; i < 4; ++i) {
    Options[i] = new QRadioButton(U(texts[i]));
    Options[i]->setObjectName(QString("RadioGroup1_%1").arg(i));
    RadioGroup1->addButton(Options[i], i);
  }
  // The first option carries its period: "清理营业数据从 [date] 至 [date]".
  auto* row = new QHBoxLayout;
  DateTimePicker1 = DatePicker("DateTimePicker1");
  DateTimePicker2 = DatePicker("DateTimePicker2");
  row->addWidget(Options[0]);
  row->addWidget(DateTimePicker1);
  row->addWidget(new QLabel(U("至")));
  row->addWidget(DateTimePicker2);
  row->addStretch(1);
  g->addLayout(row);
  for (int i = 1; i < 4; ++i) g->addWidget(Options[i]);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BitBtn1 = new QPushButton(U("确定"));
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(U("取消"));
  BitBtn2->setObjectName("BitBtn2");
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  v->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  FormShow();
}

void TClearDBFrm::showEvent(QShowEvent* e) {
  TBaseFrm::showEvent(e);
  // shown_ limits the reset to the first show, so later shows keep the dates the user picked.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TClearDBFrm::FormShow() {
  DateTimePicker1->setDate(QDate(1999, 1, 1));
  DateTimePicker2->setDate(QDate::currentDate());
}

int TClearDBFrm::ItemIndex() const { return RadioGroup1->checkedId(); }

void TClearDBFrm::BitBtn1Click() {
  const int option = ItemIndex();
  // No option is preselected, and checkedId stays -1 until one is chosen.
  if (option < 0) {
    msg::Error(U("请选择要清理数据库的选项！"));
    return;
  }
  if (!msg::Ask(U("清理后不可恢复，确认清理吗？"), false)) return;
  try {
    // Both dates are passed whatever option is chosen, although only the first option shows them.
    cleardb::Run(option, DateTimePicker1->date(), DateTimePicker2->date());
  } catch (const EDbError& e) {
    msg::Error(e.Text());
    return;
  }
  // The dialog is not closed after success, so the user can run another option or cancel.
  msg::Info(U("操作完成！"));
}
