#pragma once
// The search index of goods and clients: every 3- and 6-character piece
// ("gram") of each searched column, with ASCII letters in lower case (as
// `like` compares them), kept by triggers on the goods and client tables, so
// that every writer keeps it in the same transaction.
//
// A search `col like '%text%'` matches only rows that hold every gram of the
// text; the index gives those rows (candidates) and the search's own `like`
// conditions then choose exactly the rows the literal search chooses. Texts
// shorter than three characters have no gram: their searches scan.
//
//   StyleGram(Gram, StyleID)  GoodsInfo: StyleID, GoodsName, JianMa
//   GoodsGram(Gram, ID)       GoodsDetailInfo: GoodsID, Barcode, ColorName, SizeName
//   ClientGram(Gram, ClientID) ClientInfo: ClientID, ClientName, JianMa, CardID,
//                             Tel, Mobile, Remark
//
// A value longer than kMaxIndexed characters is not cut into grams; its row
// carries the empty gram instead and is a candidate of every search.
//
// On a PostgreSQL server the tables above are not made: the engine narrows
// instead, by two GIN indexes per side over its searched columns joined into
// one text: of the text's 6-character pieces in lower case (the function
// grams6, as `ilike` folds), which find a text of six characters and more by
// its pieces alone, and of pg_trgm's trigrams for texts of three to five.
// The candidates are the rows holding every piece of the text, or whose
// joined text contains it (`like`, served by the trigrams); the search's own
// conditions decide as on the file. A short text without a run of three
// letters or digits has no trigram the index could look up: it scans.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

class TDM;

namespace gramindex {

inline constexpr int kMaxIndexed = 256;

// The tables of the index (lower case); they are made from the shop's own
// tables, so a database (or backup) without them is still the shop's.
bool IsIndexTable(const QString& lowerName);

// The statements that make the index (tables, indexes, triggers; without
// the positions GramPos holds).
QStringList SchemaStatements();

// Creates the index's tables and triggers where missing and fills them when
// they were missing (an older database). Runs in the caller's transaction.
void Install(TDM& dm);
// Empties the index and fills it again from the goods and client tables.
void Rebuild(TDM& dm);
// Rebuild in two steps, for a bulk load that has other work to do: the
// tables' rows are read when it is made and cut into grams on a thread of
// its own (no database work there) while the caller's connection goes on;
// Finish waits for the thread and writes the index. Nothing on a server.
class TThreadedRebuild {
 public:
  explicit TThreadedRebuild(TDM& dm);
  ~TThreadedRebuild();
  TThreadedRebuild(const TThreadedRebuild&) = delete;
  TThreadedRebuild& operator=(const TThreadedRebuild&) = delete;
  void Finish();

 private:
  struct TWork;
  TDM& dm_;
  std::unique_ptr<TWork> work_;
};
// For a bulk load in one transaction: the triggers go first, and come back
// with the index filled from the tables afterwards (before the commit).
void SuspendTriggers(TDM& dm);
void ResumeAndRebuild(TDM& dm);
// Compares the index with what the tables hold: one line per index table
// that disagrees (rows missing / rows too many), empty when it agrees.
QStringList Check(TDM& dm);

// The grams a search text is looked up by: its 6-character pieces when it
// has six characters or more, else its 3-character pieces; none below three.
// Characters are code points; ASCII letters are folded to lower case.
QStringList TextGrams(const QString& text);

// A condition that limits a search to the rows that may contain the text:
//   sql:    "<idExpr> in (select ...)", or empty when the text has no gram
//           (the search then scans);
//   values: the values of its parameters, in order.
// The search keeps its own `like` conditions: this condition only narrows
// the rows they are tried on.
struct TCandidates {
  QString sql;
  QVariantList values;
  bool Used() const { return !sql.isEmpty(); }
};
// Variants (GoodsDetailInfo.ID) whose own or whose style's searched columns
// may contain the text.
TCandidates GoodsCandidates(TDM& dm, const QString& text, const QString& variantIdExpr);
// For a search that needs only its first rows: a select of the column ID
// giving the variants that may contain the text, walked as rows are asked
// for (a text of common pieces costs no more than the rows read). A variant
// may come up to kMaxCandidateCopies times, in no set order. Empty on a
// server and when the text has no gram.
inline constexpr int kMaxCandidateCopies = 4;
TCandidates GoodsCandidateRows(TDM& dm, const QString& text);
// Styles (GoodsInfo.StyleID) whose style columns may contain the text.
TCandidates StyleCandidates(TDM& dm, const QString& text, const QString& styleIdExpr);
// Clients (ClientInfo.ClientID) whose searched columns may contain the text.
TCandidates ClientCandidates(TDM& dm, const QString& text, const QString& clientIdExpr);

// The server's search indexes: the statements that make them (the pieces'
// function, its indexes, the trigram extension and its indexes;
// `concurrently` for a shop in use, outside a transaction).
QStringList ServerIndexStatements(bool concurrently);
// Makes the server's search indexes where missing: in the caller's
// transaction (behind savepoints), else concurrently, without holding up
// the other tills' postings. When the server refuses the trigram extension
// (no right to create it, not installed) texts of three to five characters
// scan: false, and logged once per run and database. True when all the
// indexes are there.
bool InstallServer(TDM& dm);
// Whether the server has all its search indexes for the goods (variants and
// styles) and the clients. Asked of the server once per connection (again
// after a while when some were missing).
bool ServerIndexReady(TDM& dm);
// Forgets what was asked of the server (after its indexes were changed by
// other means).
void ForgetServerState();
// The server's search indexes take each change into their tree at once: a
// list of changes kept aside for later would be read through by every
// look-up until the server's cleaning comes (tens of milliseconds a scan
// after a shop is moved onto the server). A bulk load keeps them aside for
// speed (ServerLoadStart) and then takes them all in (ServerLoadEnd).
QStringList ServerLoadStart();
QStringList ServerLoadEnd();
// At start, for indexes made by an earlier build: changes taken at once,
// those kept aside taken in. Returns the indexes changed.
int TuneServerIndexes(TDM& dm);

// Whether searches use the index (on by default). Off, every search scans
// with its plain `like` conditions: the checks compare both ways.
void SetSearchUsesIndex(bool on);
bool SearchUsesIndex();

// " and <condition>" of GoodsCandidates, with its values appended to *values;
// empty when the text has no gram.
QString AndGoodsCandidates(const QString& text, const QString& variantIdExpr, QVariantList* values);
QString AndClientCandidates(const QString& text, const QString& clientIdExpr, QVariantList* values);

}  // namespace gramindex
