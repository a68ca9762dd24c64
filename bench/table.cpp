// The latency table: each endpoint over HTTP, then its statements on SQLite.

#include <algorithm>
#include <iostream>

#include "harness.h"

namespace bench {

void print_table(const Server& server, const std::vector<Endpoint>& endpoints, double seconds,
                 int clients, const std::string& only) {
  std::cout
      << "| endpoint | reply bytes | p50 ms | p99 ms | req/s, 1 client | req/s, " << clients
      << " clients | SQLite p50 ms | HTTP p50 / SQLite p50 | floor p50 ms | (HTTP p50 − floor) / "
         "SQLite p50 |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  httplib::Client client = keep_alive_client(server);
  GetClient get_client(server.host, server.port);
  // The floor: what the server and the client spend on the least call there
  // is, GET /health. What an endpoint spends above it is its own work, set
  // against its SQLite time in the last column. Timed here when --only
  // leaves /health out of the table.
  std::optional<double> floor_ms;
  if (!only.empty() && std::string("GET /health").find(only) == std::string::npos) {
    auto health = [&] { return get_ok(get_client, "/health"); };
    const auto warm_from = Clock::now();
    while (ms_since(warm_from) < 500) health();
    floor_ms = time_loop(health, seconds / 2).p50_ms;
  }
  for (const auto& e : endpoints) {
    if (!only.empty() && e.label.find(only) == std::string::npos) continue;
    std::size_t bytes = 0;
    std::function<bool()> once;
    if (e.send) {
      once = [&] {
        auto n = e.send(client);
        if (n) bytes = *n;
        return n.has_value();
      };
    } else {
      once = [&] { return get_ok(get_client, e.path, &bytes); };
    }
    int probe_status = 0;
    if (e.send) {
      probe_status = once() ? 200 : 0;
      if (e.undo) e.undo();
    } else {
      auto probe = client.Get(e.path, auth());
      probe_status = probe ? probe->status : 0;
    }
    if (probe_status != 200) {
      std::cout << "| " << e.label << " | not answered ("
                << (probe_status ? std::to_string(probe_status) : std::string("no reply"))
                << ") | | | | | | | | |\n";
      continue;
    }
    // Warm caches and the connection: at least 50 calls and half a second.
    // A server just started answered its first second or so of calls up to
    // twice as slowly on this machine, whatever the call.
    const auto warm_from = Clock::now();
    for (int i = 0; i < 50 || ms_since(warm_from) < 500; ++i) {
      once();
      if (e.undo) e.undo();
    }
    // The floor, the call and its SQLite statements are timed in rounds that
    // take turns, so a change in the machine's load falls on all three alike.
    // Timed apart (the floor once for the whole table, then each row's call,
    // then its statements), a drift of the load between them moved a row's
    // ratio by more than the row's own work.
    constexpr int kRounds = 4;
    auto health = [&] { return get_ok(get_client, "/health"); };
    const bool with_floor = e.path != "/health";
    if (with_floor) {
      for (int i = 0; i < 50; ++i) health();
    }
    if (e.raw) {
      for (int i = 0; i < 50; ++i) {
        e.raw();
        if (e.undo) e.undo();
      }
    }
    std::vector<double> floor_samples, http_samples, raw_samples;
    double http_timed_ms = 0, raw_timed_ms = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (with_floor) sample_loop(health, std::min(1.0, seconds / 2) / kRounds, floor_samples);
      http_timed_ms += sample_loop(once, seconds / kRounds, http_samples, e.undo);
      if (e.raw) raw_timed_ms += sample_loop(e.raw, seconds / 2 / kRounds, raw_samples, e.undo);
    }
    Stats http = summarise(http_samples, http_timed_ms);
    std::optional<double> row_floor_ms;
    if (with_floor && !floor_samples.empty()) row_floor_ms = summarise(floor_samples, 1).p50_ms;
    std::string rps_n = "—";
    if (!e.send) rps_n = fmt(concurrent_rps(server, e.path, clients, seconds * 0.75), 0);
    if (!floor_ms && e.path == "/health") floor_ms = http.p50_ms;
    std::string raw_p50 = "—", ratio = "—", above_floor = "—", floor_used = "—";
    if (row_floor_ms) floor_used = fmt(*row_floor_ms, 3);
    if (e.raw) {
      Stats s = summarise(raw_samples, raw_timed_ms);
      raw_p50 = fmt(s.p50_ms, 3);
      if (s.p50_ms > 0) ratio = fmt(http.p50_ms / s.p50_ms, 1) + "×";
      const std::optional<double> f = row_floor_ms ? row_floor_ms : floor_ms;
      if (s.p50_ms > 0 && f) above_floor = fmt((http.p50_ms - *f) / s.p50_ms, 1) + "×";
      floor_used = f ? fmt(*f, 3) : "—";
    }
    std::cout << "| " << e.label << " | " << bytes << " | " << fmt(http.p50_ms, 3) << " | "
              << fmt(http.p99_ms, 3) << " | " << fmt(http.rps, 0) << " | " << rps_n << " | "
              << raw_p50 << " | " << ratio << " | " << floor_used << " | " << above_floor << " |\n";
  }
}

}  // namespace bench
