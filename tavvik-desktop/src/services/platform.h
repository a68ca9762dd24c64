#pragma once
// The platform services the native commands use. Each sits behind a small
// interface; main() picks the Qt implementations or the recording fakes and
// hands them to the window, so no caller chooses one itself.

#include <functional>
#include <memory>
#include <optional>

#include <QString>

class QWebEngineView;
class QWidget;

namespace tavvik::desktop {

// Error text of a failed service call; none means it worked.
using ServiceError = std::optional<QString>;
using Done = std::function<void(ServiceError)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Plain-text title and body; `done` runs on the main thread.
  virtual void notify(const QString& title, const QString& body, Done done) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands an already checked address to the system; does not wait for it.
  virtual ServiceError open(const QString& url) = 0;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Asks where to save a file suggested as `suggested_name`; none when
  // cancelled. Runs a nested event loop while the dialog is open.
  virtual std::optional<QString> choose(QWidget* parent, const QString& suggested_name) = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual void print(QWebEngineView* view, Done done) = 0;
};

struct PlatformServices {
  std::unique_ptr<Notifier> notifier;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<SaveDialog> save_dialog;
  std::unique_ptr<Printer> printer;
};

PlatformServices make_qt_services();

// The services for this run: the Qt ones, with recording fakes in place of
// those TAVVIK_DESKTOP_FAKES names ("1" for all, else a comma list of
// notifier, opener, save_dialog, printer). Fakes append each call as one JSON
// line to TAVVIK_DESKTOP_FAKES_LOG (default `default_log_path`).
// TAVVIK_DESKTOP_FAKE_FAIL lists fakes that fail ("notifier,opener,printer").
// The fake save dialog answers from TAVVIK_DESKTOP_FAKE_SAVE_ANSWERS, one
// answer per line, in order: "cancel", "dir:<folder>" (the suggested name in
// it) or a path; it cancels once they are used up.
PlatformServices make_services_from_env(const QString& default_log_path);

}  // namespace tavvik::desktop
