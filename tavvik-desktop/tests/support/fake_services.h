#pragma once
// Recording stand-ins for the platform services, for the smoke-test build.

#include <QString>

#include "services/platform.h"

namespace tavvik::desktop {

// The services for this run: the Qt ones, with recording fakes in place of
// those TAVVIK_DESKTOP_FAKES names ("1" for all, else a comma list of
// notifier, opener, save_dialog, printer). Fakes append each call as one JSON
// line to TAVVIK_DESKTOP_FAKES_LOG (default `default_log_path`).
// TAVVIK_DESKTOP_FAKE_FAIL lists fakes that fail ("notifier,opener,printer");
// with TAVVIK_DESKTOP_FAKE_PRINT_TO the fake printer saves a small PDF there
// as the real one saves a printed file, and answers how that went.
// The fake save dialog answers from TAVVIK_DESKTOP_FAKE_SAVE_ANSWERS, one
// answer per line, in order: "cancel", "dir:<folder>" (the suggested name in
// it) or a path; it cancels once they are used up. A line
// "for:<suggested name>=<answer>" answers only that name, whenever it comes.
PlatformServices make_services_from_env(const QString& default_log_path);

}  // namespace tavvik::desktop
