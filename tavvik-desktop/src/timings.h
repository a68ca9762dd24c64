#pragma once
// Benchmark hook, off unless TAVVIK_DESKTOP_TIMINGS=1: stamps start-up
// milestones on the monotonic clock (steady_clock, CLOCK_MONOTONIC on Linux,
// in milliseconds) and prints them as one JSON line on stdout once the page
// reports its dashboard painted. bench/desktop reads that line. With
// TAVVIK_DESKTOP_TIMINGS=screens the page then opens every screen and a
// second line says when it was done.

#include <QString>

class QWebEngineProfile;
class QWebEngineView;

namespace tavvik::desktop::timings {

bool enabled();
// Records `name` now, or `ago_ms` before now; thread-safe; first stamp wins.
void mark(const char* name, double ago_ms = 0);
// Adds the page script that reports its first API answer and first paint
// after the network settles, and stamps the view's loadFinished.
void watch(QWebEngineProfile* profile, QWebEngineView* view);
// A console message from the page script; false when it is not one.
bool take_console_message(const QString& message);

}  // namespace tavvik::desktop::timings
