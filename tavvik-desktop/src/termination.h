#pragma once
// SIGTERM (a log-out), SIGINT and SIGHUP end the event loop instead of the
// process, so that what is cleaned up on the way out (saves in progress and
// their side files) is.

namespace tavvik::desktop {

// Call once the application object exists.
void end_loop_on_termination_signals();

}  // namespace tavvik::desktop
