/*
 * Collects start-up stamps from the host and from an injected page script into one map on the
 * steady clock. It prints them once as a JSON line when dashboard_painted arrives. The page script
 * logs "tavvik-timing:name@wall-ms" to the console. take_console_message turns that wall time into
 * an age, and mark() subtracts the age from the steady clock's now, so both sources share one
 * clock. A single mutex guards every stamp, and both environment switches are read once and
 * cached.
 */
#include "timings.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace tavvik::desktop::timings {
namespace {

// Must match the prefix that the page script's say() prepends.
constexpr const char* kPrefix = "tavvik-timing:";

// Counts the page's API fetches; once one has answered and none is in flight
// for 300 ms, the first animation frame after the last one settled is the
// dashboard's paint. Each message carries its moment on the page's clock
// (wall time since the epoch, performance.timeOrigin based), so the time the
// message takes to reach the host does not count. With
// TAVVIK_DESKTOP_TIMINGS=screens it then opens every screen of the side bar
// in turn, each once its calls have settled for a second, and says so.
constexpr const char* kPageScript = R"JS((() => {
  const say = (text) => console.log('tavvik-timing:' + text);
  const stamp = (name, t = performance.now()) => say(name + '@' + (performance.timeOrigin + t));
  const walk = %1;
  stamp('document_created');
  // The app's first render reaching the document.
  const firstRender = new MutationObserver(() => {
    const root = document.getElementById('root');
    if (root && root.firstChild) { stamp('first_render'); firstRender.disconnect(); }
  });
  firstRender.observe(document, { childList: true, subtree: true });
  const fetch0 = window.fetch.bind(window);
  let inflight = 0, answered = false, requested = false, quiet = null, quietMs = 300, onQuiet = null;
  const settled = () => {
    requestAnimationFrame(() => {
      const painted = performance.now();
      clearTimeout(quiet);
      quiet = setTimeout(() => {
        if (inflight || !onQuiet) return;
        const next = onQuiet;
        onQuiet = null;
        next(painted);
      }, quietMs);
    });
  };
  const visit = (i) => {
    const tabs = [...document.querySelectorAll('aside nav [data-tab]')];
    if (i >= tabs.length) { stamp('screens_visited'); return; }
    onQuiet = () => visit(i + 1);
    tabs[i].click();
    settled();
  };
  // Where the page's own start went, from the navigation's entry: the
  // document's arrival, its parse, and its scripts run.
  const pageStamps = () => {
    const nav = performance.getEntriesByType('navigation')[0];
    if (!nav) return;
    for (const [name, at] of [['page_response_end', nav.responseEnd],
                              ['page_dom_interactive', nav.domInteractive],
                              ['page_dom_content_loaded', nav.domContentLoadedEventEnd]])
      if (at > 0) stamp(name, at);
  };
  onQuiet = (painted) => {
    pageStamps();
    stamp('dashboard_painted', painted);
    if (walk) { quietMs = 1000; visit(0); }
  };
  window.fetch = (input, init) => {
    const url = String(input && input.url ? input.url : input);
    if (!url.startsWith('http://127.0.0.1:')) return fetch0(input, init);
    if (!requested) { requested = true; stamp('first_api_request'); }
    inflight++;
    clearTimeout(quiet);
    const reply = fetch0(input, init);
    reply.then(() => { if (!answered) { answered = true; stamp('first_api_answer'); } }, () => {})
      .finally(() => { if (--inflight === 0 && answered) settled(); });
    return reply;
  };
})();)JS";

// Guards stamps, printed and printed_screens, since mark() is called from the starter thread as
// well as the main thread.
std::mutex mutex;
// std::map keeps the names sorted, so the JSON lists them alphabetically. emplace keeps the first
// stamp given to a name.
std::map<std::string, double> stamps;
bool printed = false;
bool printed_screens = false;

bool walks_screens() {
  static const bool on =
      qEnvironmentVariable("TAVVIK_DESKTOP_TIMINGS") == QStringLiteral("screens");
  return on;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Called under the mutex after each stamp. The screens line is checked before the main line and
// needs printed already set, so it comes out on a later mark() than the main line.
void print_when_complete() {
  if (printed && !printed_screens && stamps.contains("screens_visited")) {
    printed_screens = true;
    std::fprintf(stdout, "{\"tavvik_desktop_screens\":{\"screens_visited\":%.1f}}\n",
                 stamps["screens_visited"]);
    std::fflush(stdout);
  }
  if (printed || !stamps.contains("dashboard_painted")) return;
  printed = true;
  // Values are steady-clock milliseconds from an unspecified start, meaningful only relative to
  // each other. For example, 1234.56 prints as 1234.6.
  std::string line = "{\"tavvik_desktop_timings\":{\"clock\":\"monotonic_ms\"";
  for (const auto& [name, ms] : stamps) {
    char value[64];
    std::snprintf(value, sizeof value, "%.1f", ms);
    line += ",\"" + name + "\":" + value;
  }
  std::fprintf(stdout, "%s}}\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

bool enabled() {
  // The "screens" value also turns timing on.
  static const bool on =
      qEnvironmentVariable("TAVVIK_DESKTOP_TIMINGS") == QStringLiteral("1") || walks_screens();
  return on;
}

void mark(const char* name, double ago_ms) {
  if (!enabled()) return;
  // ago_ms moves the stamp into the past. For example, with now at 5000 and ago at 120, the stamp
  // is 4880.
  const double at = now_ms() - ago_ms;
  std::lock_guard lock(mutex);
  stamps.emplace(name, at);
  print_when_complete();
}

void watch(QWebEngineProfile* profile, QWebEngineView* view) {
  if (!enabled()) return;
  QWebEngineScript script;
  script.setName(QStringLiteral("tavvik-timings"));
  // The %1 in the script becomes the literal true or false that sets its walk constant.
  script.setSourceCode(
      QString::fromLatin1(kPageScript)
          .arg(walks_screens() ? QStringLiteral("true") : QStringLiteral("false")));
  // Injected at document creation in the main world, so it wraps window.fetch before the app's
  // scripts run and sees their requests.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
  // Only the first loadFinished counts, since mark() keeps the first stamp for each name.
  QObject::connect(view, &QWebEngineView::loadFinished, [] { mark("load_finished"); });
}

bool take_console_message(const QString& message) {
  if (!enabled() || !message.startsWith(QLatin1String(kPrefix))) return false;
  const QString rest = message.mid(int(std::char_traits<char>::length(kPrefix)));
  // "name@ms since the epoch": how long ago that was, on the wall clock.
  const auto at = rest.indexOf(QLatin1Char('@'));
  // Without an '@', indexOf gives -1, left(-1) returns the whole text as the name, and the stamp
  // is taken as now.
  const std::string name = rest.left(at).toStdString();
  double ago = 0;
  if (at >= 0) {
    const double wall_now = std::chrono::duration<double, std::milli>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // For example, a wall clock now of 1000500 and a page stamp of 1000200 give an ago of 300, so
    // the stamp lands 300 ms before the steady clock's now.
    ago = wall_now - rest.mid(at + 1).toDouble();
  }
  mark(name.c_str(), ago);
  return true;
}

}  // namespace tavvik::desktop::timings
