#pragma once
// "客户资料管理": the client list with its search, state filter, delete guards
// and the mobile-number exports; "客户资料编辑": the client editor.
#include <QDate>
#include <functional>

#include "base_frm.h"
#include "client_finder.h"
#include "client_ops.h"
#include "lazy_list.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class TCurrencyEdit;
class TDataGrid;
class TNumEdit;

class TClientMngFrm : public TBaseFrm {
  Q_OBJECT
 public:
  explicit TClientMngFrm(QWidget* parent = nullptr);
  // Creates the window, shows it modally and frees it.
  static int ShowFrm(QWidget* parent = nullptr);

  // The client search with a text (other windows call it to refresh the
  // list); the selected client stays selected when it is still listed.
  // Errors of the search leave the list as it was.
  void QData(const QString& text);
  // The state filter's items: "所有", "正常", "挂失", "禁用", "失效".
  void FilterState(const QString& state);
  // "最近无消费": clients without a sale in the last `days` days.
  void FilterNoSale(int days);
  // The day the birthday exports count as today (tests set it).
  QDate FToday;

  void btnAddClick();
  void btnModClick();
  void btnDelClick();
  void btnFillClick();
  void btnChangeCardClick();
  void btnPrintClick();
  void btnExportClick();
  // The export menu's items. Only act when the list shows a row.
  void ExportMobiles(clients::TMobileExport kind);
  void ExportAllData();
  void NoSaleClick();

  QLineEdit* edtFind;
  QCheckBox* cbExact;
  QPushButton* btnFind;
  TDataGrid* DBGridEh1;
  QToolButton* btnAdd;
  QToolButton* btnMod;
  QToolButton* btnDel;
  QToolButton* btnFill;
  QToolButton* btnChangeCard;
  QToolButton* btnFilter;
  QToolButton* btnPrint;
  QToolButton* btnExport;
  QToolButton* btnClose;
  QMenu* FilterMenu;
  QMenu* ExportMenu;
  TLazyList* List() const { return list_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Shows a list (read a page at a time) with the client keepID selected
  // when it is among the rows read, else the first row.
  void ShowList(const clients::TClientQuery& q, const QString& keepID);
  void SelectID(const QString& id);
  // The grid's rows, straight from the query: the first screen at once with
  // half a million members, the rest as the user scrolls; read again when
  // the clients or levels change.
  TLazyList* list_;
};

class TEditClientInfoFrm : public TBaseFrm {
  Q_OBJECT
 public:
  // Flag 0 adds a client, 1 edits `clientID`. `parentFrm`, when it is the
  // client list, is searched again (with an empty text) after each save.
  TEditClientInfoFrm(int flag, const QString& clientID = QString(), QWidget* parentFrm = nullptr,
                     QWidget* owner = nullptr);
  static int ShowFrm(int flag, const QString& clientID = QString(), QWidget* parentFrm = nullptr,
                     QWidget* owner = nullptr);

  // "保存": checks in order, saves, then clears the boxes for the next client
  // (add) or closes (edit).
  void btnSaveClick();
  // Called after each save with the client's ID (the POS screen takes a
  // newly added client this way).
  std::function<void(const QString&)> OnSaved;
  QString FClientID;

  QLineEdit* txtClientID;
  QLineEdit* txtClient;
  QLineEdit* txtJM;
  QComboBox* cbLevel;
  QComboBox* cbState;
  TNumEdit* cneRebate;
  TNumEdit* cneIntegral;
  TCurrencyEdit* aceBalance;
  QComboBox* cbUsePrice;
  QLineEdit* txtPSW;
  QLineEdit* txtPSWConfirm;
  QDateEdit* dtpRegDate;
  QComboBox* cbSex;
  QComboBox* cbBirthdayType;
  // "出生日期：": the tick says whether there is a birthday; a Gregorian date
  // box, or for "阴历" the lunar year, month (正月..腊月) and day (初一..三十).
  QCheckBox* chkBirthday;
  QStackedWidget* stkBirthday;
  QDateEdit* dtpBirthday;
  QSpinBox* spnLunarYear;
  QComboBox* cbLunarMonth;
  QComboBox* cbLunarDay;
  QLineEdit* txtTel;
  QLineEdit* txtMobile;
  QLineEdit* txtAddress;
  QComboBox* cbCardType;
  QLineEdit* txtCardID;
  QPlainTextEdit* memRemark;
  QCheckBox* cbkUpdate;
  QPushButton* btnSave;
  QPushButton* btnCancel;

 private:
  void LoadLevels();
  void LoadClient();
  void ClearForNext();
  void BirthdayTypeChanged();
  void SetBirthday(const QString& type, const QString& text);
  QWidget* parentFrm_;
  clients::TClientRec loaded_;
};

// Registers the front desk's member windows with the window registry.
void RegisterClientWindows();
