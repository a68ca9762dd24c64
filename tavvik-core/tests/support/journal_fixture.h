#pragma once
// A journal with a row in every table that the backup and the LAN exchange
// copy, and a dump of those tables for comparing two journals.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace tavvik::test {

// The 22 tables the backup copies, parents first.
extern const std::vector<std::string> kCopiedTables;

// One row in every copied table (the health record points at an expense that
// is copied after it).
void seed_journal(DirectDb& db);

// Every listed table as sorted rows of quoted values (quote() keeps the
// storage class apart: 1, 1.0 and '1' differ).
using Dump = std::map<std::string, std::vector<std::string>>;
Dump dump_journal(const std::filesystem::path& db_file,
                  const std::vector<std::string>& tables = kCopiedTables);

}  // namespace tavvik::test
