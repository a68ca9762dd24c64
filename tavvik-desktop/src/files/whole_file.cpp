#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/host_texts.h"
#include "files/side_record.h"

namespace tavvik::desktop {
namespace {

// Links followed before a chain is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString errno_text() { return file_error_text(errno); }

// Makes a rename into the folder survive a power cut; the file is in place
// already, so a failure here changes nothing the user can act on.
void sync_folder(const QString& folder) {
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

QString side_name() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString name = QString::fromLatin1(kSideStem);
  for (int i = 0; i < 10; ++i) {
    name += QChar::fromLatin1(kChars[QRandomGenerator::global()->bounded(62)]);
  }
  return name + QStringLiteral(".tmp");
}

bool refused_by_mode(int error) { return error == EACCES || error == EPERM; }

// Whether an existing target may be written: the household's own rights on
// it (its mode), as the platform writer asks; empty when it may, or when
// there is no file yet.
QString target_refusal(const QString& real) {
  struct stat st {};
  if (::stat(native(real).constData(), &st) != 0) return {};
  if (::faccessat(AT_FDCWD, native(real).constData(), W_OK, AT_EACCESS) == 0) return {};
  // A disk mounted read-only: no file of its folders can be replaced.
  if (errno == EROFS) return folder_refuses_text();
  if (refused_by_mode(errno)) return read_only_file_text();
  return errno_text();
}

// A new file or folder the target's folder refused: its permissions, or a
// disk mounted read-only, are said as such, anything else in the system's
// words.
QString creation_error_text(int error) {
  return refused_by_mode(error) || error == EROFS ? folder_refuses_text() : file_error_text(error);
}

}  // namespace

QString real_target(const QString& path) {
  QString current = QFileInfo(path).absoluteFilePath();
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    char link[4096];
    const ssize_t n = ::readlink(native(current).constData(), link, sizeof link);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof link)) break;  // not a link
    // One step of the chain, taken relative to the link's own folder.
    const QString next = QFile::decodeName(QByteArray(link, n));
    QString folder = QFileInfo(QFileInfo(current).absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = QFileInfo(current).absolutePath();
    current = QDir::cleanPath(QDir(folder).absoluteFilePath(next));
  }
  const QFileInfo info(current);
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? current : QDir(folder).filePath(info.fileName());
}

QString file_error_text(int error) {
  if (error == ENOSPC || error == EDQUOT) return disk_full_text();
  return QString::fromStdString(std::generic_category().message(error));
}

WholeFile::WholeFile(QString target) : target_(real_target(target)) {}

WholeFile::~WholeFile() { discard(); }

void WholeFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!side_.isEmpty()) {
    ::unlink(native(side_).constData());
    forget_side(side_);
  }
  side_.clear();
}

QString WholeFile::open() {
  if (QString refusal = target_refusal(target_); !refusal.isEmpty()) return refusal;
  const QString folder = QFileInfo(target_).absolutePath();

  // An unnamed file: nothing of it stays, however the host ends.
  int fd = ::open(native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
    // A file system without unnamed files: a named one, listed until it goes.
    error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      const QString side = QDir(folder).filePath(side_name());
      // Exclusive: a file of that name, whoever made it, is never opened.
      fd = ::open(native(side).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        error = errno;
        continue;
      }
      error = 0;
      unnamed_ = false;
      side_ = side;
      remember_side(side_);
    }
  }
  // A folder that takes no new file takes no save: the target is never
  // written in place.
  if (fd < 0) return creation_error_text(error);
  fd_ = fd;
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (::stat(native(target_).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
  }
  return {};
}

QString WholeFile::write(const char* data, qint64 size) {
  if (fd_ < 0) return file_error_text(EBADF);
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing has found no room.
    const int error = n < 0 ? errno : n == 0 ? ENOSPC : 0;
    if (error != 0) {
      discard();
      return file_error_text(error);
    }
    data += n;
    size -= n;
  }
  return {};
}

QString WholeFile::commit() {
  if (fd_ < 0) return file_error_text(EBADF);
  const auto fail = [this] {
    const QString error = errno_text();
    discard();
    return error;
  };
  // A full disk can show itself only here, or at close (a network disk).
  if (::fsync(fd_) != 0) return fail();
  if (unnamed_) {
    // Named only now, beside the target, and renamed over it at once.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd_);
    const QString folder = QFileInfo(target_).absolutePath();
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      const QString side = QDir(folder).filePath(side_name());
      // Named until the rename: listed before it has the name, should the
      // host end in between.
      remember_side(side);
      if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, native(side).constData(),
                   AT_SYMLINK_FOLLOW) == 0) {
        side_ = side;
        error = 0;
      } else {
        error = errno;
        forget_side(side);
      }
    }
    if (error != 0) {
      const QString text = creation_error_text(error);
      discard();
      return text;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail();
  if (::rename(native(side_).constData(), native(target_).constData()) != 0) {
    const QString text = creation_error_text(errno);
    discard();
    return text;
  }
  forget_side(side_);
  side_.clear();
  sync_folder(QFileInfo(target_).absolutePath());
  return {};
}

QString write_whole_file(const QString& path, const QByteArray& bytes) {
  WholeFile file(path);
  QString error = file.open();
  if (error.isEmpty()) error = file.write(bytes);
  if (error.isEmpty()) error = file.commit();
  return error;
}

QString make_side_folder(const QString& target, QString* error) {
  const QString real = real_target(target);
  if (QString refusal = target_refusal(real); !refusal.isEmpty()) {
    *error = refusal;
    return {};
  }
  const auto make_in = [](const QString& folder) {
    QByteArray pattern =
        native(QDir(folder).filePath(QString::fromLatin1(kSideStem) + QStringLiteral("XXXXXX")));
    return ::mkdtemp(pattern.data()) == nullptr ? QString() : QFile::decodeName(pattern);
  };
  const QString side = make_in(QFileInfo(real).absolutePath());
  if (side.isEmpty()) {
    *error = creation_error_text(errno);
    return {};
  }
  remember_side(side);
  return side;
}

QString land_from_side_folder(const QString& written, const QString& target, qint64 expected_size) {
  QString error;
  const QString real = real_target(target);
  const int fd = ::open(native(written).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno_text();
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      error = errno_text();
    } else if (expected_size >= 0 && st.st_size != expected_size) {
      // Fewer bytes than were received: the rest found no room.
      error = file_error_text(ENOSPC);
    } else {
      // Beside the target: synced and renamed over it, with the permissions
      // of the file it replaces, as the other writers keep them.
      struct stat old {};
      if (::stat(native(real).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
      }
      if (::fsync(fd) != 0) {
        error = errno_text();
      } else if (::rename(native(written).constData(), native(real).constData()) != 0) {
        error = creation_error_text(errno);
      } else {
        sync_folder(QFileInfo(real).absolutePath());
      }
    }
    ::close(fd);
  }
  remove_side_folder(QFileInfo(written).absolutePath());
  return error;
}

void remove_side_folder(const QString& folder) {
  if (remove_side(folder)) forget_side(folder);
}

}  // namespace tavvik::desktop
