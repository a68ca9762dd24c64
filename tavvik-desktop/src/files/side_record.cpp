/*
 * Keeps a file in the data folder that lists the side files of saves still in progress, so a later
 * start can remove what an interrupted save left behind. Every change goes through rewrite under
 * an flock, so runs sharing the folder edit the file in turn. This run also tracks its own entries
 * in a set guarded by a mutex. Until start_side_record sets the file, remember_side and
 * forget_side do nothing, and stop_side_record clears it again.
 */
#include "files/side_record.h"

#include <cerrno>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavvik/log.h"

namespace tavvik::desktop {
namespace {

constexpr char kRecordName[] = "desktop-saves-in-progress";

struct Record {
  std::mutex mutex;
  QString file;
  QSet<QString> mine;
};

Record& record() {
  static Record r;
  return r;
}

// Reads the list under an exclusive lock, lets `change` edit its lines
// ("pid<TAB>path"; the pid only says which run made it) and writes them
// back.
template <typename Change>
void rewrite(const QString& file, Change change) {
  // Created if absent, readable only by its owner. A failed open only logs, so that change is lost
  // and the caller carries on.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::warn("The list of saves in progress cannot be opened: " + file.toStdString());
    return;
  }
  ::flock(fd, LOCK_EX);
  QByteArray text;
  char buffer[4096];
  // Reads to the end of the file and retries on EINTR; any other read error keeps what was read so
  // far.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, n);
  }
  QStringList lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
  change(lines);
  const QByteArray out = lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8();
  // Truncates, then writes with pwrite at explicit offsets from zero, because the read left the
  // file position at the end.
  if (::ftruncate(fd, 0) == 0) {
    qsizetype done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pwrite(fd, out.constData() + done, out.size() - done, done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    ::fsync(fd);
  }
  ::close(fd);  // releases the lock
}

// Lines match by their exact text, pid included, so forget_side and stop_side_record never remove
// another run's line; only start_side_record clears those.
QString line_for(const QString& path) { return QString::number(::getpid()) + u'\t' + path; }

}  // namespace

bool remove_side(const QString& path) {
  const QFileInfo info(path);
  // Only what this host makes: nothing else is ever removed.
  if (path.isEmpty() || !info.fileName().startsWith(QString::fromLatin1(kSideStem))) return true;
  if (info.isDir() && !info.isSymLink()) {
    QDir(path).removeRecursively();
  } else {
    ::unlink(QFile::encodeName(path).constData());
  }
  struct stat st {};
  // Success means the path is gone afterwards, whatever the removal calls returned; a path that
  // was already absent counts as removed.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return true;
  log::warn("A save's side file stays for now: " + path.toStdString());
  return false;
}

void start_side_record(const QString& data_dir) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  r.file = QDir(data_dir).filePath(QString::fromLatin1(kRecordName));
  r.mine.clear();
  rewrite(r.file, [](QStringList& lines) {
    for (const QString& line : std::as_const(lines)) {
      const qsizetype tab = line.indexOf(u'\t');
      // A line with no tab, or with an empty pid, is removed from the list without touching any
      // file.
      if (tab <= 0) continue;
      const QString path = line.mid(tab + 1);
      log::info("Removing what a save that did not end left: " + path.toStdString());
      remove_side(path);
    }
    lines.clear();
  });
}

void stop_side_record() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  if (r.file.isEmpty()) return;
  QSet<QString> gone;
  for (const QString& path : std::as_const(r.mine)) {
    // One that stays stays listed: the next start removes it.
    if (remove_side(path)) gone.insert(path);
  }
  rewrite(r.file, [&gone](QStringList& lines) {
    for (const QString& path : gone) lines.removeAll(line_for(path));
  });
  r.mine.clear();
  r.file.clear();
}

void leave_side_for_next_start(const QString& path) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  remove_side(path);
  // No longer this run's to remove at its end: its line stays.
  r.mine.remove(path);
}

void remember_side(const QString& path) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  if (r.file.isEmpty() || r.mine.contains(path)) return;
  r.mine.insert(path);
  rewrite(r.file, [&path](QStringList& lines) { lines << line_for(path); });
}

void forget_side(const QString& path) {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  if (r.file.isEmpty() || !r.mine.remove(path)) return;
  rewrite(r.file, [&path](QStringList& lines) { lines.removeAll(line_for(path)); });
}

}  // namespace tavvik::desktop
