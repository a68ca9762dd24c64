#pragma once
// The start-up sweep of the uploads folder: a file uploaded for an entry that
// was never saved (the form closed, the connection dropped) is named by no
// row, and nothing else would ever remove it.

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::backup {

// Removes the files directly in `uploads` that no text of any row of any
// table names (deleted rows included, and the rows of the overwrite
// restores' "pre-import-" snapshots in `backups`) and whose last change is older than
// `min_age`: a form may still be open with a fresh one. A name counts as
// named wherever it stands in a text, even run on into other name characters
// ("NAME." ending a sentence, "%2FNAME" in an encoded address); a file whose
// name has other characters, or begins with a dot, stays.
// Gives the number of files removed.
Result<std::int64_t> sweep_unreferenced_uploads(db::Pool& pool,
                                                const std::filesystem::path& uploads,
                                                std::chrono::seconds min_age);

}  // namespace tavvik::backup
