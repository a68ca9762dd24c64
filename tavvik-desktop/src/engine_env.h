#pragma once
// How the web engine runs on this machine, decided before the application
// starts (the engine reads its flags once, at its first profile).
//
// - No GPU (no DRI render node, or software GL forced): the page is drawn by
//   the engine's own software compositor and the window by Qt Quick's
//   software renderer, and the X11 platform loads no OpenGL at all.
//   Otherwise all of it would go through an emulated OpenGL (llvmpipe),
//   which loads LLVM into the host and is slower.
// - The sandbox off (the user's flags or QTWEBENGINE_DISABLE_SANDBOX): the
//   renderer starts straight from the host. The zygotes exist to set up the
//   sandbox; without it they are two idle processes.
// - Always: the script engine favours memory over speed; the page's scripts
//   are small and mostly wait on the loopback API, and its heap after every
//   screen was the largest part of the renderer.
// Flags the user already gave are kept, and none is added twice (a user's
// own --js-flags replaces ours).

#include <QByteArray>

namespace tavvik::desktop {

struct EngineMachine {
  QByteArray chromium_flags;       // QTWEBENGINE_CHROMIUM_FLAGS as found
  bool sandbox_disabled = false;   // QTWEBENGINE_DISABLE_SANDBOX set
  bool has_render_node = false;    // /dev/dri/renderD* exists
  bool software_gl = false;        // LIBGL_ALWAYS_SOFTWARE set
  bool quick_backend_set = false;  // QT_QUICK_BACKEND set
  bool xcb_gl_set = false;         // QT_XCB_GL_INTEGRATION set
};

struct EngineEnv {
  QByteArray chromium_flags;
  // Each set when it is to be chosen.
  QByteArray quick_backend;
  QByteArray xcb_gl_integration;
};

EngineEnv engine_env(const EngineMachine& machine);

// Reads this machine and sets the variables; before QApplication.
void apply_engine_env();

}  // namespace tavvik::desktop
