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

constexpr const char* kPrefix = "tavvik-timing:";

// Counts the page's API fetches; once one has answered and none is in flight
// for 300 ms, the first animation frame after the last one settled is the
// dashboard's paint. The message carries how long ago that frame ran. With
// TAVVIK_DESKTOP_TIMINGS=screens it then opens every screen of the side bar
// in turn, each once its calls have settled for a second, and says so.
constexpr const char* kPageScript = R"JS((() => {
  const say = (text) => console.log('tavvik-timing:' + text);
  const walk = %1;
  const fetch0 = window.fetch.bind(window);
  let inflight = 0, answered = false, quiet = null, quietMs = 300, onQuiet = null;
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
    if (i >= tabs.length) { say('screens_visited:0'); return; }
    onQuiet = () => visit(i + 1);
    tabs[i].click();
    settled();
  };
  onQuiet = (painted) => {
    say('dashboard_painted:' + (performance.now() - painted));
    if (walk) { quietMs = 1000; visit(0); }
  };
  window.fetch = (input, init) => {
    const url = String(input && input.url ? input.url : input);
    if (!url.startsWith('http://127.0.0.1:')) return fetch0(input, init);
    inflight++;
    clearTimeout(quiet);
    const reply = fetch0(input, init);
    reply.then(() => { if (!answered) { answered = true; say('first_api_answer:0'); } }, () => {})
      .finally(() => { if (--inflight === 0 && answered) settled(); });
    return reply;
  };
})();)JS";

std::mutex mutex;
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

void print_when_complete() {
  if (printed && !printed_screens && stamps.contains("screens_visited")) {
    printed_screens = true;
    std::fprintf(stdout, "{\"tavvik_desktop_screens\":{\"screens_visited\":%.1f}}\n",
                 stamps["screens_visited"]);
    std::fflush(stdout);
  }
  if (printed || !stamps.contains("dashboard_painted")) return;
  printed = true;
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
  static const bool on =
      qEnvironmentVariable("TAVVIK_DESKTOP_TIMINGS") == QStringLiteral("1") || walks_screens();
  return on;
}

void mark(const char* name, double ago_ms) {
  if (!enabled()) return;
  const double at = now_ms() - ago_ms;
  std::lock_guard lock(mutex);
  stamps.emplace(name, at);
  print_when_complete();
}

void watch(QWebEngineProfile* profile, QWebEngineView* view) {
  if (!enabled()) return;
  QWebEngineScript script;
  script.setName(QStringLiteral("tavvik-timings"));
  script.setSourceCode(
      QString::fromLatin1(kPageScript)
          .arg(walks_screens() ? QStringLiteral("true") : QStringLiteral("false")));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
  QObject::connect(view, &QWebEngineView::loadFinished, [] { mark("load_finished"); });
}

bool take_console_message(const QString& message) {
  if (!enabled() || !message.startsWith(QLatin1String(kPrefix))) return false;
  const QString rest = message.mid(int(std::char_traits<char>::length(kPrefix)));
  const auto colon = rest.indexOf(QLatin1Char(':'));
  const std::string name = rest.left(colon).toStdString();
  mark(name.c_str(), colon < 0 ? 0 : rest.mid(colon + 1).toDouble());
  return true;
}

}  // namespace tavvik::desktop::timings
