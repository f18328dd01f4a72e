#pragma once
#include <QString>
#include <functional>

class QWidget;

// The one place that shows message boxes. Tests replace the handler to record
// each message and to answer questions without a modal box.
namespace msg {

// Progress: a note shown while long work runs (TBusyNote), without a button.
enum class Kind { Info, Warning, Error, Question, Progress };

struct Message {
  Kind kind;
  QString title;
  QString text;
  bool defaultYes;  // questions only
};

// Returns true for "yes" (questions) and is ignored otherwise.
using Handler = std::function<bool(const Message&)>;

// Installs a handler; an empty handler restores the message boxes.
void SetHandler(Handler h);

inline const char* kTitle = "系统提示";

void Info(const QString& text, const QString& title = QString::fromUtf8(kTitle), QWidget* parent = nullptr);
void Warn(const QString& text, const QString& title = QString::fromUtf8(kTitle), QWidget* parent = nullptr);
void Error(const QString& text, const QString& title = QString::fromUtf8(kTitle), QWidget* parent = nullptr);
// Yes/No question; defaultYes picks the button that Enter presses.
bool Ask(const QString& text, bool defaultYes = true, const QString& title = QString::fromUtf8(kTitle),
         QWidget* parent = nullptr);

// Tells an installed handler that a window of ours shows this note and waits
// (a Progress message), so that unattended runs see it; nothing without one.
void NoteShown(const QString& text, const QString& title = QString::fromUtf8(kTitle));

// A note that stays on screen, without a button and without holding up the
// program, while a long piece of work runs ("正在整理报表数据，请稍候…"); it
// goes when the object does. A handler receives it as a Progress message;
// without windows it is written to the log.
class TBusyNote {
 public:
  explicit TBusyNote(const QString& text, const QString& title = QString::fromUtf8(kTitle));
  ~TBusyNote();
  TBusyNote(const TBusyNote&) = delete;
  TBusyNote& operator=(const TBusyNote&) = delete;

 private:
  QWidget* window_ = nullptr;
};

}  // namespace msg
