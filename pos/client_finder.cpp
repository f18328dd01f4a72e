/*
 * Keeps the whole client list, with level names, in memory and filters it on each keystroke. Load
 * reads every row once. For each row it lays the seven searched fields end to end in raw_ and in a
 * case-folded copy, and records eight offsets and a NULL bitmask per row, so Matches compares
 * bytes only. Current takes a change stamp of the database, and Refresh reloads only when that
 * stamp differs from the one kept at the last Load. Search refreshes before filtering; Find and
 * All use the list as last loaded.
 */
#include "client_finder.h"

#include "client_ops.h"
#include "table_stamp.h"

#include <sqlcipher/sqlite3.h>

#include <cstring>

namespace clients {

namespace {
// The searched fields in the order of the search, and which of them compare
// without regard to ASCII case in an exact search (their columns are NOCASE).
const char* const kSearched[7] = {"ClientID", "ClientName", "JianMa", "CardID", "Tel", "Mobile", "Remark"};
constexpr bool kNoCase[7] = {true, true, true, true, false, false, false};

// Lowers only the bytes A–Z in place. UTF-8 multibyte sequences never contain bytes in that range,
// so they pass unchanged and the byte length stays the same.
void FoldAscii(QByteArray& b) {
  char* p = b.data();
  for (qsizetype i = 0, n = b.size(); i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
}
}  // namespace

TClientFinder::Stamp TClientFinder::Current() {
  Stamp s;
  if (DM().IsServer()) {
    // Other tills write on the server too: the change stamps of the tables
    // tell every writer's changes.
    s.dataVersion = tablestamp::Of({"ClientInfo", "LevelInfo"});
    // Held at 0 so that only the table stamps decide staleness on a server.
    s.changes = 0;
    return s;
  }
  // data_version moves when another connection commits but not on this connection's own writes;
  // sqlite3_total_changes counts those, so together they catch both kinds of change.
  s.dataVersion = DM().Scalar("PRAGMA data_version").toLongLong();
  s.changes = DM().Handle() ? sqlite3_total_changes(DM().Handle()) : -1;
  return s;
}

// Also stale before the first Load and after Invalidate cleared loaded_.
bool TClientFinder::Stale() const { return !loaded_ || !(Current() == stamp_); }

QByteArray TClientFinder::Fold(const QString& text) const {
  // The typed text must be folded exactly as folded_ was built, or a needle could never meet its
  // field.
  if (foldAll_) return text.toLower().toUtf8();
  QByteArray b = text.toUtf8();
  FoldAscii(b);
  return b;
}

void TClientFinder::Load() {
  // The stamp is taken before reading, so a write landing during the read leaves the list stale at
  // the next check instead of being missed.
  const Stamp stamp = Current();
  // Asks the engine itself whether lower() folds a non-ASCII letter; the file path always folds
  // ASCII only.
  foldAll_ = DM().IsServer() && DM().Scalar(QString::fromUtf8("select lower('É')")).toString() == QString::fromUtf8("é");
  PResultSet rs = DM().RunSql(QString("select ") + kListColumns +
                              ",levelname from ClientInfo T1,levelInfo T2 where T1.LevelID=T2.LevelID order by T1.rowid");
  columns_.reset();
  rows_.clear();
  start_.clear();
  fstart_.clear();
  raw_.clear();
  folded_.clear();
  nulls_.clear();
  if (rs) {
    const int n = rs->RecordCount();
    int idx[7];
    for (int f = 0; f < 7; ++f) idx[f] = rs->FieldIndex(kSearched[f]);
    rows_.reserve(n);
    // Eight offsets per row: the starts of the seven fields plus the end of the last one.
    start_.reserve(static_cast<size_t>(n) * 8);
    if (foldAll_) fstart_.reserve(static_cast<size_t>(n) * 8);
    nulls_.reserve(n);
    for (int r = 0; r < n; ++r) {
      const QVector<QVariant>& row = rs->RowValues(r);
      uint8_t nulls = 0;
      for (int f = 0; f < 7; ++f) {
        start_.push_back(static_cast<uint32_t>(raw_.size()));
        if (foldAll_) fstart_.push_back(static_cast<uint32_t>(folded_.size()));
        const QVariant& v = row[idx[f]];
        if (v.isNull()) {
          // A NULL field gets bit f and an empty span (its start equals the next start), so exact
          // search can tell NULL from empty text.
          nulls |= 1u << f;
        } else {
          const QString text = v.toString();
          raw_ += text.toUtf8();
          if (foldAll_) folded_ += text.toLower().toUtf8();
        }
      }
      start_.push_back(static_cast<uint32_t>(raw_.size()));
      if (foldAll_) fstart_.push_back(static_cast<uint32_t>(folded_.size()));
      nulls_.push_back(nulls);
      rows_.push_back(row);  // shared with the result, not copied
    }
    columns_ = rs->Columns();
  }
  // Folding ASCII keeps lengths, so start_ serves both copies and fstart_ stays empty; Matches
  // then points fst at st.
  if (!foldAll_) {
    // ASCII letters keep their bytes: the folded fields lie where the raw ones do.
    folded_ = raw_;
    FoldAscii(folded_);
    fstart_.clear();
  }
  stamp_ = stamp;
  loaded_ = true;
  ++loads_;
}

bool TClientFinder::Matches(int row, const QByteArray& folded, const QByteArray& raw, bool exact) const {
  const uint32_t* st = &start_[static_cast<size_t>(row) * 8];
  const uint32_t* fst = foldAll_ ? &fstart_[static_cast<size_t>(row) * 8] : st;
  const uint8_t nulls = nulls_[row];
  if (exact) {
    for (int f = 0; f < 7; ++f) {
      if (nulls & (1u << f)) continue;
      const uint32_t* at = kNoCase[f] ? fst : st;
      const QByteArray& hay = kNoCase[f] ? folded_ : raw_;
      const QByteArray& needle = kNoCase[f] ? folded : raw;
      const uint32_t len = at[f + 1] - at[f];
      // Exact search needs equal length first. A zero-length, non-NULL field matches an empty
      // needle without comparing.
      if (len != static_cast<uint32_t>(needle.size())) continue;
      if (len == 0 || std::memcmp(hay.constData() + at[f], needle.constData(), len) == 0) return true;
    }
    return false;
  }
  // The substring search always runs on the folded bytes, for every field.
  st = fst;
  // like '%text%': the empty text matches every field that is not NULL.
  if (folded.isEmpty()) return nulls != 0x7F;
  const char* base = folded_.constData();
  const char* from = base + st[0];
  // One memmem covers the whole row, from the first field's start to the last field's end.
  const char* end = base + st[7];
  const size_t n = static_cast<size_t>(folded.size());
  while (from < end) {
    const void* hit = memmem(from, static_cast<size_t>(end - from), folded.constData(), n);
    if (!hit) return false;
    const uint32_t pos = static_cast<uint32_t>(static_cast<const char*>(hit) - base);
    // A hit counts only inside one field, not across the joint of two.
    int f = 0;
    while (f < 6 && st[f + 1] <= pos) ++f;
    if (pos + n <= st[f + 1]) return true;
    // Restarts one byte after the hit, so overlapping occurrences are still tried.
    from = static_cast<const char*>(hit) + 1;
  }
  return false;
}

bool TClientFinder::Refresh() {
  if (!Stale()) return false;
  Load();
  return true;
}

std::vector<int> TClientFinder::Find(const QString& text, bool exact) const {
  std::vector<int> hits;
  const QByteArray raw = text.toUtf8();
  const QByteArray folded = Fold(text);
  const int n = static_cast<int>(rows_.size());
  for (int r = 0; r < n; ++r)
    if (Matches(r, folded, raw, exact)) hits.push_back(r);
  return hits;
}

PResultSet TClientFinder::All() const {
  if (rows_.empty()) return nullptr;
  return std::make_shared<TResultSet>(columns_, rows_);  // rows shared, not copied
}

PResultSet TClientFinder::Search(const QString& text, bool exact) {
  Refresh();
  std::vector<QVector<QVariant>> hits;
  for (int r : Find(text, exact)) hits.push_back(rows_[r]);
  if (hits.empty()) return nullptr;
  return std::make_shared<TResultSet>(columns_, std::move(hits));
}

}  // namespace clients
