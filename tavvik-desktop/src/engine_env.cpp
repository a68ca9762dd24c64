/*
 * Turns a snapshot of the machine's environment into Chromium flags and Qt variables, then writes
 * them into the process environment. engine_env only computes, from its input alone;
 * apply_engine_env gathers that input and applies the result.
 */
#include "engine_env.h"

#include <QDir>
#include <QList>

namespace tavvik::desktop {
namespace {

bool has_flag(const QList<QByteArray>& flags, const QByteArray& name) {
  for (const auto& f : flags) {
    // A flag counts as given either bare or with a value, so "--js-flags=--expose-gc" blocks ours,
    // while "--js-flagsX" does not.
    if (f == name || f.startsWith(name + '=')) return true;
  }
  return false;
}

}  // namespace

EngineEnv engine_env(const EngineMachine& machine) {
  // simplified() folds runs of whitespace into single spaces; removeAll then drops the empty entry
  // that an empty variable splits into.
  QList<QByteArray> flags = machine.chromium_flags.simplified().split(' ');
  flags.removeAll(QByteArray());
  EngineEnv env;
  // `name` is the switch itself: a value the user gave for it wins.
  const auto add = [&](const QByteArray& flag, const QByteArray& name) {
    if (!has_flag(flags, name)) flags.append(flag);
  };
  if (!machine.has_render_node || machine.software_gl) {
    add("--disable-gpu", "--disable-gpu");
    if (!machine.quick_backend_set) env.quick_backend = "software";
    if (!machine.xcb_gl_set) env.xcb_gl_integration = "none";
  }
  // Chromium refuses to start without a zygote while it sandboxes.
  if ((machine.sandbox_disabled || has_flag(flags, "--no-sandbox")) &&
      !has_flag(flags, "--single-process"))
    add("--no-zygote", "--no-zygote");
  // With no user flags, the sandbox on and a render node present, the result is just
  // "--js-flags=--optimize-for-size".
  add("--js-flags=--optimize-for-size", "--js-flags");
  env.chromium_flags = flags.join(' ');
  return env;
}

void apply_engine_env() {
  EngineMachine machine;
  machine.chromium_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  machine.sandbox_disabled = !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX");
  machine.has_render_node =
      !QDir(QStringLiteral("/dev/dri"))
           .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)
           .isEmpty();
  machine.software_gl = !qEnvironmentVariableIsEmpty("LIBGL_ALWAYS_SOFTWARE");
  machine.quick_backend_set = !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND");
  machine.xcb_gl_set = !qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION");
  const EngineEnv env = engine_env(machine);
  // Always written, so the variable is set afterwards even when it was absent before.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", env.chromium_flags);
  if (!env.quick_backend.isEmpty()) qputenv("QT_QUICK_BACKEND", env.quick_backend);
  if (!env.xcb_gl_integration.isEmpty()) qputenv("QT_XCB_GL_INTEGRATION", env.xcb_gl_integration);
}

}  // namespace tavvik::desktop
