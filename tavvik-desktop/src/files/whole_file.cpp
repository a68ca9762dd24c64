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

namespace tavvik::desktop {
namespace {

// What a side file or folder starts with, so a leftover of a power cut can be
// told for what it is.
constexpr char kSideStem[] = ".fernwhist-";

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

// Writing through a link writes the file it names, as the save dialog shows it.
QString resolved_target(const QString& target) {
  const QFileInfo info(target);
  if (info.isSymLink() && !info.symLinkTarget().isEmpty()) return info.symLinkTarget();
  return info.absoluteFilePath();
}

}  // namespace

QString file_error_text(int error) {
  if (error == ENOSPC || error == EDQUOT) return disk_full_text();
  return QString::fromStdString(std::generic_category().message(error));
}

WholeFile::WholeFile(QString target) : target_(resolved_target(target)) {}

WholeFile::~WholeFile() { discard(); }

void WholeFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!side_.isEmpty()) ::unlink(native(side_).constData());
  side_.clear();
}

QString WholeFile::open() {
  const QDir folder = QFileInfo(target_).absoluteDir();
  struct stat old {};
  const bool replaces = ::stat(native(target_).constData(), &old) == 0 && S_ISREG(old.st_mode);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const QString side = folder.filePath(side_name());
    // Exclusive: a file of that name, whoever made it, is never opened.
    const int fd = ::open(native(side).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      continue;
    }
    fd_ = fd;
    side_ = side;
    // The new file keeps the permissions of the one it replaces.
    if (replaces) ::fchmod(fd_, old.st_mode & 07777);
    return {};
  }
  return file_error_text(error);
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
  // A full disk can show itself only here, or at close (a network disk).
  if (::fsync(fd_) != 0) {
    const QString error = errno_text();
    discard();
    return error;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const QString error = errno_text();
    discard();
    return error;
  }
  if (::rename(native(side_).constData(), native(target_).constData()) != 0) {
    const QString error = errno_text();
    discard();
    return error;
  }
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
  QByteArray pattern = native(QFileInfo(target).absoluteDir().filePath(
      QString::fromLatin1(kSideStem) + QStringLiteral("XXXXXX")));
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = errno_text();
    return {};
  }
  return QFile::decodeName(pattern);
}

QString land_from_side_folder(const QString& written, const QString& target, qint64 expected_size) {
  QString error;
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
    } else if (::fsync(fd) != 0) {
      error = errno_text();
    }
    if (::close(fd) != 0 && error.isEmpty()) error = errno_text();
  }
  const QString real_target = resolved_target(target);
  if (error.isEmpty() &&
      ::rename(native(written).constData(), native(real_target).constData()) != 0) {
    error = errno_text();
  }
  if (error.isEmpty()) sync_folder(QFileInfo(real_target).absolutePath());
  remove_side_folder(QFileInfo(written).absolutePath());
  return error;
}

void remove_side_folder(const QString& folder) {
  // Only a folder this host made: nothing else is ever removed.
  if (!QFileInfo(folder).fileName().startsWith(QString::fromLatin1(kSideStem))) return;
  QDir(folder).removeRecursively();
}

}  // namespace tavvik::desktop
