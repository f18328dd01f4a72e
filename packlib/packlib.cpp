// The exported entry of the library: the progress window around one job.
#include "packlib.h"

#include "pack_job.h"
#include "kvo_zip.h"
#include "progress_frm.h"
#include "safe_file.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace {

thread_local QString g_lastError;

QString FromUtf16(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// Restores the cursor however the call leaves.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

extern "C" PACKLIB_API bool PluginFormShow(uintptr_t owner, const char16_t* caption,
                                           const char16_t* source, const char16_t* dest, int mode) {
  g_lastError.clear();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    g_lastError = QStringLiteral("没有可用的 QApplication");
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    g_lastError = QStringLiteral("必须在界面线程中调用");
    return false;
  }

  bool ret = false;
  try {
    const WaitCursor cursor;
    // The progress window belongs to the caller's window: it is centred over it and
    // keeps it blocked while shown.
    QWidget* ownerWnd = owner ? QWidget::find(static_cast<WId>(owner)) : nullptr;
    if (ownerWnd) ownerWnd = ownerWnd->window();

    QPointer<TForm1> frm = new TForm1(ownerWnd);
    frm->Label1->setText(FromUtf16(caption));
    frm->Tag = mode;
    frm->SFile = FromUtf16(source);
    frm->DFile = FromUtf16(dest);
    frm->exec();
    if (frm) {
      // True once the job was started, whatever its outcome; the outcome is the error text.
      ret = frm->Ret;
      g_lastError = frm->ErrMsg;
      delete frm;
    } else {
      g_lastError = QStringLiteral("进度窗口被意外关闭");
    }
  } catch (const std::exception& e) {
    ret = false;
    g_lastError = QString::fromLocal8Bit(e.what());
  } catch (...) {
    ret = false;
  }
  if (!ret && g_lastError.isEmpty()) g_lastError = QStringLiteral("无法启动备份任务");
  return ret;
}

extern "C" PACKLIB_API bool PluginPackFile(const char16_t* source, const char16_t* dest, int mode) {
  g_lastError.clear();
  try {
    if (mode == PACKLIB_MODE_ZIP)
      packjob::Deflate(FromUtf16(source), FromUtf16(dest), TKvoZip::ZlibLevel(TZipLevel::zlDefault), {});
    else
      packjob::Inflate(FromUtf16(source), FromUtf16(dest), packjob::kDefaultMaxOutSize, packjob::kDefaultMaxRatio, {});
    return true;
  } catch (const TPackError& e) {
    g_lastError = e.Msg;
  } catch (const std::bad_alloc&) {
    g_lastError = QStringLiteral("内存不足");
  } catch (...) {
    g_lastError = QStringLiteral("压缩时发生未知错误");
  }
  if (g_lastError.isEmpty()) g_lastError = QStringLiteral("操作失败");
  return false;
}

extern "C" PACKLIB_API const char16_t* PluginLastError(void) {
  return reinterpret_cast<const char16_t*>(g_lastError.utf16());
}
