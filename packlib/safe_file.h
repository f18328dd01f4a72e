#pragma once
#include <QString>

#include <cstddef>

// Replaces a file only when its new content is complete.
//
// The content is written to a new temporary file in the destination's folder;
// Commit() flushes it to disk, renames it over the destination and flushes the
// folder. Until Commit() succeeds the destination is untouched; a writer that is
// destroyed (or Abort()ed) without a successful Commit() removes its temporary
// file. The temporary file is locked (flock) while the writer lives, so that a
// clean-up of leftovers leaves it alone. A new destination is readable by its
// owner only (0600); a destination that exists keeps its permission bits; a symbolic link as
// destination is followed, so the file it names is replaced.
//
// Errors throw TPackError with a message for the user.
class TSafeFile {
 public:
  explicit TSafeFile(const QString& destPath);
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  void Write(const void* data, std::size_t size);
  void Commit();
  void Abort();

  QString DestPath() const { return FDest; }
  QString TempPath() const { return FTemp; }

 private:
  QString FDest;  // the file that is replaced
  QString FTemp;  // the temporary file beside it
  int FFd = -1;
  bool FCommitted = false;
};

// The error of a packing job; its text is shown to (or logged for) the user.
struct TPackError {
  QString Msg;
};
