/*
 * Declares the D-Bus implementation of Notifier that make_qt_services installs.
 */
#pragma once

#include "services/platform.h"

namespace tavvik::desktop {

class DbusNotifier final : public Notifier {
 public:
  void notify(const QString& title, const QString& body, Done done) override;
};

}  // namespace tavvik::desktop
