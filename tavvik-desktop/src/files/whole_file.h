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
// and the target stays as it was. The target itself is never opened: an
// existing one the household may not write is refused, and so is a save into
// a folder that takes no new file, even over a file it may write, since a
// save written in place is cut by a host ended halfway. Each step answers
// the failure's reason (file_error_text), empty when it worked; after a
// failure only the destructor is left.
class WholeFile {
 public:
  explicit WholeFile(QString target);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  QString open();
  QString write(const char* data, qint64 size);
  QString write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Syncs the bytes, closes, and puts the file in place of the target.
  QString commit();

 private:
  void discard();
  QString target_;
  QString side_;  // the named file, once it has a name
  bool unnamed_ = true;
  int fd_ = -1;
};

// The whole of `bytes` as the file at `path`, or the failure's reason.
QString write_whole_file(const QString& path, const QByteArray& bytes);

// The file a save onto `path` writes: links followed through chains, its
// folder's path made canonical.
QString real_target(const QString& path);

// A folder of its own beside the real `target` (".fernwhist-XXXXXX", made
// exclusively) for a writer that names its file itself, or the failure's
// reason in `error`: a target the household may not write, or a folder that
// takes no new folder, is refused. Listed until it goes (side_record.h).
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
