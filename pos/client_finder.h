#pragma once
// The client list's search as the user types, kept fast with a hundred
// thousand members: the list is read once into memory with the seven
// searched fields laid out for searching, and each keystroke filters that in
// memory. It finds exactly the rows clients::SearchClients finds (like with
// "%" on both sides and letters without regard to case; exact search by "=",
// without regard to case for ID, name, initials and identity number as their
// columns compare). Case is that of ASCII letters on the file, of every
// letter on a server whose locale knows them. The list is read again whenever the
// database changed since (a write of this program or a commit of another).
#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

#include "dm.h"

namespace clients {

class TClientFinder {
 public:
  // Rows of the clients matching the text (the columns kListColumns and
  // levelname: the card password is never read), in the order of the list (the
  // order the clients were added); null when none. Reads the list again
  // first when the database changed.
  PResultSet Search(const QString& text, bool exact);

  // The same as positions in the whole list (All()), ascending. Call
  // Refresh() first: the positions belong to the list as it is now.
  std::vector<int> Find(const QString& text, bool exact) const;
  // Reads the list again when the database changed; true when it did.
  bool Refresh();
  // The whole list: every client with its level, in list order; null when
  // there is none.
  PResultSet All() const;
  // Counts the readings: a list shown by a window is current while this
  // has not changed.
  int Generation() const { return loads_; }

  // Forgets the list: the next search reads it again.
  void Invalidate() { loaded_ = false; }
  // Whether the database changed since the list was read.
  bool Stale() const;
  // Times the list was read (tests and the benchmark).
  int Loads() const { return loads_; }

 private:
  void Load();
  bool Matches(int row, const QByteArray& folded, const QByteArray& raw, bool exact) const;

  struct Stamp {
    qint64 dataVersion = -1;
    qint64 changes = -1;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp Current();

  bool loaded_ = false;
  int loads_ = 0;
  Stamp stamp_;
  std::shared_ptr<const TColumns> columns_;
  std::vector<QVector<QVariant>> rows_;  // every client with its level name
  // Per row: the seven fields, raw and with letters folded as the engine
  // compares them, each run of fields laid end to end; field f of row r
  // spans [start_[r*8+f], start_[r*8+f+1]) of raw_ and the same with
  // fstart_ of folded_ (a folded letter may take other bytes); nulls_ marks
  // NULLs.
  std::vector<uint32_t> start_, fstart_;
  QByteArray raw_, folded_;
  std::vector<uint8_t> nulls_;
  // The engine folds every letter's case (a server whose locale knows them),
  // not only ASCII's (the file).
  bool foldAll_ = false;
  QByteArray Fold(const QString& text) const;
};

}  // namespace clients
