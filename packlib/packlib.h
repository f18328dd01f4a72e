/*
 * packlib: backup and restore of one file as a zlib stream, with a small modal
 * progress window over the caller's window.
 *
 * The library is a Qt shared library that works inside the caller's process:
 * PluginFormShow uses the caller's QApplication and must be called on the
 * caller's user-interface (QApplication) thread. The compression itself runs
 * on a worker thread of the library; its progress reaches the window on the
 * caller's thread while the caller waits in the window's modal loop.
 * PluginPackFile does the same job without a window for command-line tools.
 *
 * Both work in one pass and in constant memory (chunks of 61440 bytes): a
 * restore decompresses straight into the temporary file and checks the
 * stream's end and checksum before the rename.
 *
 * Backup format: exactly one zlib stream (RFC 1950) of the source bytes, made
 * at zlib's default level, 15-bit window, memory level 8 (it begins with the
 * bytes 0x78 0x9C). Nothing else is stored. Restoring accepts any zlib stream.
 *
 * The destination is never written in place: the result goes to a temporary
 * file in the destination's folder, is flushed to disk, and is renamed over the
 * destination only when it is complete. After any failure an existing
 * destination is left as it was and no temporary file remains.
 */
#ifndef PACKLIB_H
#define PACKLIB_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(PACKLIB_BUILD)
#define PACKLIB_API __attribute__((visibility("default")))
#else
#define PACKLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Mode values of PluginFormShow. Any value other than 0 restores. */
#define PACKLIB_MODE_ZIP 0
#define PACKLIB_MODE_UNZIP 1

/*
 * PluginFormShow - compress or decompress one file while a progress window is shown.
 *
 *   owner    the caller's window id (QWidget::winId() of a window of this process)
 *            that owns the progress window, or 0 for none. The progress window is
 *            centred over it and the caller's windows are blocked while it is shown.
 *            An id that names no window of this process is treated as 0.
 *   caption  text shown under the progress bar
 *   source   path of the file to read
 *   dest     path of the file to write (its folder must exist)
 *   mode     0 (PACKLIB_MODE_ZIP): compress source into dest;
 *            any other value (PACKLIB_MODE_UNZIP): decompress source into dest
 *
 * The three texts are zero-terminated UTF-16 strings; they are only read, and
 * nothing is kept after the call returns. A null text counts as empty.
 *
 * Returns when the job has ended and the window has closed. The result says
 * whether the job was started: false only when it could not start (no
 * QApplication, not called on its thread, no worker thread); no window is then
 * left behind. true when the job ran, also when it failed: the outcome is told
 * by PluginLastError(), which is empty after a job that succeeded and holds the
 * reason otherwise (source unreadable, not a valid zlib stream, destination not
 * writable, output too large, ...). A failed job leaves an existing destination
 * as it was.
 *
 * Progress: a backup counts the bytes of the source it has compressed, a
 * restore the compressed bytes it has read (it works in one pass). A restore
 * stops with an error when its output would exceed 64 GiB or the free space of
 * the destination's file system.
 */
PACKLIB_API bool PluginFormShow(uintptr_t owner, const char16_t* caption, const char16_t* source,
                                const char16_t* dest, int mode);

/*
 * PluginPackFile - the same job without a window, on the calling thread (any
 * thread; no QApplication needed): for command-line tools.
 *
 * Returns true when the destination was completely written and replaced,
 * false otherwise, with the reason in PluginLastError().
 */
PACKLIB_API bool PluginPackFile(const char16_t* source, const char16_t* dest, int mode);

/*
 * The outcome of the last PluginFormShow or PluginPackFile call made on this
 * thread, as a zero-terminated UTF-16 string: empty after a job that
 * succeeded, else the reason it failed or could not start. The text stays
 * valid until the next call on this thread.
 */
PACKLIB_API const char16_t* PluginLastError(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(QT_WIDGETS_LIB)
#include <QString>
#include <QWidget>

/* Convenience for Qt callers: the same calls with QWidget and QString. */
namespace packlib {

inline bool PluginFormShow(QWidget* owner, const QString& caption, const QString& source,
                           const QString& dest, int mode) {
  const uintptr_t id = owner ? static_cast<uintptr_t>(owner->window()->winId()) : 0;
  return ::PluginFormShow(id, reinterpret_cast<const char16_t*>(caption.utf16()),
                          reinterpret_cast<const char16_t*>(source.utf16()),
                          reinterpret_cast<const char16_t*>(dest.utf16()), mode);
}

inline bool PluginPackFile(const QString& source, const QString& dest, int mode) {
  return ::PluginPackFile(reinterpret_cast<const char16_t*>(source.utf16()),
                          reinterpret_cast<const char16_t*>(dest.utf16()), mode);
}

inline QString PluginLastError() { return QString::fromUtf16(::PluginLastError()); }

}  // namespace packlib
#endif

#endif /* PACKLIB_H */
