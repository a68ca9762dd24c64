#pragma once
// Files the host saves are whole or not there: written under a name of their
// own in the target's folder, every write checked, synced, and only then
// renamed over the target.

#include <QByteArray>
#include <QString>

namespace tavvik::desktop {

// A file that replaces `target` only once it is whole. The bytes go to a new
// file beside it, created exclusively under a name of its own, so no other
// file of the folder is ever opened. Dropped before commit(), that file goes
// and the target stays as it was. Each step answers the failure's reason
// (file_error_text), empty when it worked; after a failure only the
// destructor is left.
class WholeFile {
 public:
  explicit WholeFile(QString target);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  QString open();
  QString write(const char* data, qint64 size);
  QString write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Syncs the bytes, closes, and renames the file over the target.
  QString commit();

 private:
  void discard();
  QString target_;
  QString side_;
  int fd_ = -1;
};

// The whole of `bytes` as the file at `path`, or the failure's reason.
QString write_whole_file(const QString& path, const QByteArray& bytes);

// A folder of its own beside `target` (".fernwhist-XXXXXX", made exclusively)
// for a writer that names its file itself, or the failure's reason in
// `error`.
QString make_side_folder(const QString& target, QString* error);
// Moves a file written in a side folder over `target` once it holds
// `expected_size` bytes (-1: any) and is synced; the side folder goes either
// way.
QString land_from_side_folder(const QString& written, const QString& target, qint64 expected_size);
void remove_side_folder(const QString& folder);

// The reason for a failed file call: a full disk said so in the page's
// language, anything else in the system's words.
QString file_error_text(int error);

}  // namespace tavvik::desktop
