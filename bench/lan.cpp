// The LAN exchange of the whole journal with a second, empty server.

#include <iostream>

#include <nlohmann/json.hpp>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"

namespace bench {
namespace {

struct LanSession {
  std::string host;
  int port = 0;
  std::string token;
};

std::optional<LanSession> start_lan(const Server& s) {
  httplib::Client c(s.host, s.port);
  auto r = c.Post("/api/v1/sync/lan/start", auth(), "", "application/json");
  if (!r || r->status != 200) return std::nullopt;
  auto status = nlohmann::json::parse(r->body, nullptr, false);
  if (!status.is_object() || !status["lan_url"].is_string()) return std::nullopt;
  const std::string url = status["lan_url"];
  const auto colon = url.rfind(':');
  return LanSession{url.substr(7, colon - 7), std::atoi(url.c_str() + colon + 1),
                    status["pair_token"].get<std::string>()};
}

httplib::Client lan_client(const LanSession& lan) {
  httplib::Client c(lan.host, lan.port);
  // A whole-journal exchange can run for minutes, so the read and write timeouts are set to 900
  // seconds; without Nagle, a head and body written apart go out at once.
  c.set_read_timeout(900, 0);
  c.set_write_timeout(900, 0);
  c.set_tcp_nodelay(true);
  return c;
}

// One exchange; the reply body, or nothing.
std::optional<std::string> lan_exchange(const LanSession& lan, const std::string& body) {
  auto c = lan_client(lan);
  // Every request on the LAN port is authorised by the session's pair token, not by the bench's
  // session token.
  auto r = c.Post("/lan-sync/exchange", {{"X-Pair-Token", lan.token}}, body, "application/json");
  if (!r || r->status != 200) {
    // Prints at most the first 200 characters of the body, so a long error page stays readable.
    std::cerr << "exchange failed: "
              << (r ? std::to_string(r->status) + " " + r->body.substr(0, 200) : "no reply")
              << "\n";
    return std::nullopt;
  }
  return r->body;
}

}  // namespace

// Two journals brought together the way a peer does it: B (an empty
// journal standing in for the phone) hands its rows to A (the seeded one),
// takes A's rows back and then fetches the attachment files it lacks. Then
// 100 rows change on A and the same runs again. Each step reports its wall
// time and the peak resident memory of the server that did the work.
int bench_lan_exchange(Server& a, const std::string& server_bin,
                       const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  // The peer journal is deleted and made again before each run, so B always starts empty; the
  // error code keeps a missing directory from counting as a failure.
  const fs::path peer_dir = data_dir / "bench-lan-peer";
  std::error_code ec;
  fs::remove_all(peer_dir, ec);
  fs::create_directories(peer_dir);
  // On each early return below, b's destructor stops the peer server.
  Server b;
  if (!start_server(b, server_bin, peer_dir)) {
    std::cerr << "peer server did not start\n";
    return 1;
  }
  auto lan_a = start_lan(a);
  auto lan_b = start_lan(b);
  if (!lan_a || !lan_b) {
    std::cerr << "LAN session did not start\n";
    return 1;
  }
  // VmHWM is the peak resident size since the last reset_peak, so each step resets it just before
  // its timer starts.
  auto peak_mb = [](const Server& s) { return fmt(resident_mb(s.pid, "VmHWM"), 1); };
  std::cout << "\nLAN exchange of the journal with an empty peer journal (server resident before: "
            << fmt(resident_mb(a.pid, "VmRSS"), 1)
            << " MB)\n\n| step | wall s | peak resident MB | reply MB | rows applied / skipped |\n"
            << "|---|---:|---:|---:|---|\n";
  auto row = [](const std::string& label, double ms, const std::string& peak, std::size_t bytes,
                const nlohmann::json& apply) {
    std::cout << "| " << label << " | " << fmt(ms / 1000, 2) << " | " << peak << " | "
              << fmt(static_cast<double>(bytes) / 1e6, 1) << " | "
              << apply.value("applied_rows", nlohmann::json()).dump() << " / "
              << apply.value("skipped_older_rows", nlohmann::json()).dump() << " |\n";
  };

  for (int round = 1; round <= 2; ++round) {
    const std::string tag = round == 1 ? "full" : "100 changed rows";
    if (round == 2) {
      // Round 2 gives 100 intake rows a fresh updated_at through a connection that closes at the
      // end of this block, so those rows are newer on A than B's copies from round 1.
      RawDb writer(data_dir / "tavvik.db", /*writable=*/true);
      const std::string now = tavvik::util::format_iso_utc_ms(tavvik::util::now_ms());
      writer.exec(("UPDATE daily_intake_logs SET notes = 'changed on the desktop', updated_at = '" +
                   now + "' WHERE id IN (SELECT id FROM daily_intake_logs ORDER BY id LIMIT 100)")
                      .c_str());
    }
    // The peer's own rows (B's export, untimed here: it stands in for the phone).
    auto own = lan_exchange(
        *lan_b, R"({"device_id":"bench","generated_at":"","tables":{},"media_manifest":[]})");
    if (!own) return 1;
    const std::string peer_delta = nlohmann::json::parse(*own)["server_delta"].dump();
    // The raw reply is released before A's step, so it does not stay in memory while A is timed.
    own.reset();

    reset_peak(a.pid);
    auto t = Clock::now();
    auto at_a = lan_exchange(*lan_a, peer_delta);
    if (!at_a) return 1;
    auto reply_a = nlohmann::json::parse(*at_a);
    row("A: POST /lan-sync/exchange (" + tag +
            "; applies the peer's rows, answers every row and file)",
        ms_since(t), peak_mb(a), at_a->size(), reply_a["server_apply"]);
    // Only A's delta is kept for B; the reply text and its parse are dropped first.
    const std::string a_delta = reply_a["server_delta"].dump();
    at_a.reset();
    reply_a = nlohmann::json();

    reset_peak(b.pid);
    t = Clock::now();
    auto at_b = lan_exchange(*lan_b, a_delta);
    if (!at_b) return 1;
    auto reply_b = nlohmann::json::parse(*at_b);
    row("B: POST /lan-sync/exchange (" + tag + "; applies A's rows)", ms_since(t), peak_mb(b),
        at_b->size(), reply_b["server_apply"]);

    // B's apply lists the attachments it still lacks, and this loop copies each one from A,
    // expecting 200 on the GET and 201 on the POST.
    const auto missing = reply_b["server_apply"]["missing_files"];
    reset_peak(a.pid);
    reset_peak(b.pid);
    t = Clock::now();
    std::uintmax_t moved = 0;
    auto from = lan_client(*lan_a);
    auto to = lan_client(*lan_b);
    for (const auto& name : missing) {
      const std::string path = "/lan-sync/files/" + name.get<std::string>();
      auto got = from.Get(path, {{"X-Pair-Token", lan_a->token}});
      if (!got || got->status != 200) return 1;
      auto put =
          to.Post(path, {{"X-Pair-Token", lan_b->token}}, got->body, "application/octet-stream");
      if (!put || put->status != 201) return 1;
      moved += got->body.size();
    }
    // The file step has no reply size and no row counts, so those two columns show a dash.
    std::cout << "| files A to B (" << missing.size() << " files, "
              << fmt(static_cast<double>(moved) / 1e6, 1) << " MB, GET then POST) | "
              << fmt(ms_since(t) / 1000, 2) << " | A " << peak_mb(a) << ", B " << peak_mb(b)
              << " | — | — |\n";
  }
  b.stop();
  // The peer journal is removed once its server has stopped.
  fs::remove_all(peer_dir, ec);
  return 0;
}

}  // namespace bench
