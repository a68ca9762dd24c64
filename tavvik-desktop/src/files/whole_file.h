#pragma once
// Files the host saves are whole or not there: written as a file of their own
// in the real target's folder, every write checked, synced, and only then
// put in place of the target.

#include <QByteArray>
#include <QString>

namespace tavvik::desktop {

// A file that replaces `target` only once it is whole. A link is followed to
// the file it names in the end and stays a link. The bytes go to an unnamed
// file in that file's folder (linked in at commit), or, where the file system
// has none, to a new file created exclusively under a name of its own, so no
// other file of the folder is ever opened; dropped before commit(), it goes
// and the target stays as it was. An existing target the household may not
// write is refused; where the folder takes no new file but the target may be
// written, it is written in place, checked to the last byte. Each step
// answers the failure's reason (file_error_text), empty when it worked; after
// a failure only the destructor is left.
class WholeFile {
 public:
  explicit WholeFile(QString target);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // `size`: the bytes to come, where known. A target written in place has
  // the room for them taken first, so that a full disk leaves it as it was.
  QString open(qint64 size = -1);
  QString write(const char* data, qint64 size);
  QString write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Syncs the bytes, closes, and puts the file in place of the target.
  QString commit();

 private:
  enum class Way { Unnamed, Named, InPlace };
  void discard();
  QString target_;
  QString side_;
  Way way_ = Way::Unnamed;
  int fd_ = -1;
  qint64 written_ = 0;
};

// The whole of `bytes` as the file at `path`, or the failure's reason.
QString write_whole_file(const QString& path, const QByteArray& bytes);

// The file a save onto `path` writes: links followed through chains, its
// folder's path made canonical.
QString real_target(const QString& path);

// A folder of its own beside the real `target` (".fernwhist-XXXXXX", made
// exclusively) for a writer that names its file itself, or the failure's
// reason in `error`. A target the household may not write is refused; where
// the target's folder takes no new folder but the target may be written, the
// folder is made in the data folder instead. Listed until it goes (side_record.h).
QString make_side_folder(const QString& target, QString* error);
// Puts a file written in a side folder in place of `target` once it holds
// `expected_size` bytes (-1: any) and is synced; the side folder goes either
// way.
QString land_from_side_folder(const QString& written, const QString& target, qint64 expected_size);
void remove_side_folder(const QString& folder);

// The reason for a failed file call: a full disk said so in the page's
// language, anything else in the system's words.
QString file_error_text(int error);

}  // namespace tavvik::desktop
