#pragma once
// Clients (members) without widgets: the client list's searches and filters,
// saving from the editor, the delete guards, the mobile-number exports and
// the levels offered by the editor. The windows (client_mng_frm.h,
// edit_client_frm.h) gather input, show messages and call these.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

#include "dm.h"
#include "money.h"

namespace clients {

// ---------------------------------------------------------------- searching

// Columns of ClientInfo (as T1) the client list reads: all but the card
// password, which no list ever needs.
extern const char* const kListColumns;

// The client list's search (TClientMngFrm.QData): clients joined with their
// level, whose ID, name, initials, identity number, telephone, mobile or
// remark equals the text (exact) or contains it (otherwise). The text is
// matched as typed: quotes, "%" and "_" are ordinary characters. Null when
// nothing is found.
PResultSet SearchClients(const QString& text, bool exact);

// Clients in one state ("正常", "挂失", "禁用", "失效"), joined with their level.
PResultSet ClientsInState(const QString& state);

// "最近无消费": the clients but the default client without a sale ("销售出库")
// dated on or after `today` - `days`. Null when there are none.
inline constexpr int kNoSaleDays = 90;
PResultSet ClientsWithoutSales(int days = kNoSaleDays, const QDate& today = QDate::currentDate());

// The statements and values of the three lists above (the list window
// reads them a page at a time), ordered as the clients were added.
struct TClientQuery {
  QString select;
  QVariantList params;
  // A list of any length (not narrowed by an index): it is walked by the
  // clients' order (T1.rowid) in parts.
  bool walked = false;
};
TClientQuery SearchClientsQuery(const QString& text, bool exact);
TClientQuery ClientsInStateQuery(const QString& state);
TClientQuery ClientsWithoutSalesQuery(int days = kNoSaleDays, const QDate& today = QDate::currentDate());
// Every client with its level.
TClientQuery AllClientsQuery();

// ---------------------------------------------------------------- editor data

// One client as the editor saves it. Password is the text typed (hashed when
// stored); Birthday is "YYYY-MM-DD" or empty.
struct TClientRec {
  QString ClientID, ClientName, JianMa, Sex, LevelID, Tel, Mobile, Address, RegDate;
  QString Password;
  Money Balance;
  int Integral = 0;
  QString CardType, CardID, BirthdayType, Birthday;
  double CRebate = 1;
  QString Remark;
  QString State = QString::fromUtf8("正常");
  QString UsedPrice = QString::fromUtf8("售价1");
  bool AutoUpdate = false;
  bool IsDef = false;  // read only: the default client
};

// A level as the editor's drop-down offers it.
struct TLevelItem {
  QString LevelID, LevelName;
  double LRebate = 1;
  int UpdatePoint = 0;
};
// Every level, lowest threshold first (the editor selects the first).
QVector<TLevelItem> LevelsByThreshold();

// Loads a client (with its level joined); false when there is none.
bool LoadClient(const QString& clientID, TClientRec* out);

// A client from a row of a query over ClientInfo (its columns by name; the
// password left out).
TClientRec ClientFromRow(const TResultSet& rs, int row);

// Add-mode checks of the editor.
bool ClientIDExists(const QString& clientID);
bool ClientNameExists(const QString& name);

// Adds a client (IsDef false); the password is stored as a hash (empty: none).
void InsertClient(const TClientRec& c);
// The same for many clients, several to a statement (an import).
void InsertClients(const QVector<TClientRec>& rows);

// Writes an edited client. `loaded` is the client as the editor read it:
// points and level are written only when the operator changed them there, so
// that points and a level a sale set meanwhile survive. The password changes
// only with `newPassword`. The balance is never written here, and the default
// client stays "正常" whatever the state given.
void UpdateClient(const TClientRec& c, const TClientRec& loaded, bool newPassword);

// Whether a typed card password matches the client's stored one.
bool CheckClientPassword(const QString& clientID, const QString& typed);

// ---------------------------------------------------------------- typed numbers

// The editor's numbers read from their boxes. Each returns false for text
// that is not a number of its kind or lies outside its range.
inline constexpr int kMaxPoints = 99999999;
bool ParsePoints(const QString& text, int* out);          // whole, -kMaxPoints..kMaxPoints
bool ParseRebate(const QString& text, double* out);       // 0..1
bool ParseBalance(const QString& text, Money* out);       // 0..99 999 999.9999

// ---------------------------------------------------------------- birthdays

inline const char* const kSolar = "阳历";
inline const char* const kLunar = "阴历";

// Birthday text "YYYY-MM-DD" from its parts: for "阴历" the lunar month
// (1..12) and day (1..30), for any other type a real Gregorian date. Empty
// text and false when the parts do not make one.
bool MakeBirthday(const QString& type, int year, int month, int day, QString* out);
// The parts of a stored birthday text (also a lunar one such as
// "1980-02-30"); false when the text is not in the layout.
bool SplitBirthday(const QString& text, int* year, int* month, int* day);

// ---------------------------------------------------------------- deleting

// Why the client cannot be deleted, or empty when it can: the default client,
// a client with documents, with a balance other than 0, or with a held bill.
QString DeleteRefusal(const QString& clientID);
// Deletes the client unless a guard refuses (checked again in the same
// transaction). Returns the refusal, empty when deleted (or not found).
QString DeleteClient(const QString& clientID);

// ---------------------------------------------------------------- exports

enum class TMobileExport {
  All,            // "导出所有移动电话"
  SolarBirthday,  // "阳历生日" today
  LunarBirthday,  // "农历生日" today
  AnyBirthday,    // "所有": either
};
// ClientID, ClientName, mobile of the clients of an export, the default client
// left out. `today` decides the birthdays. Null when none.
PResultSet MobileExportRows(TMobileExport kind, const QDate& today = QDate::currentDate());
// The export file: the header line "客户卡号", "客户名称", "移动电话" and one line
// per row, each laid out as "%-10s%-10s%-30s" in GBK (columns padded with
// blanks to 10, 10 and 30 bytes, never cut), every line ending in CR LF. Line
// breaks and tabs inside a value become blanks.
QByteArray MobileExportBytes(const PResultSet& rows);
// Writes the bytes to `path` (replacing it whole); false with the reason.
bool WriteExportFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace clients
