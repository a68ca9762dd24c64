#pragma once
// The platform services the native commands use. Each sits behind a small
// interface; the program hands the Qt implementations to the window (the
// smoke-test build hands recording fakes), so no caller chooses one itself.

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

}  // namespace tavvik::desktop
