// tavvik-bench: starts tavvik-server on a seeded journal as a second process
// and measures it over real HTTP.
//   tavvik-bench --server build/bin/tavvik-server --data-dir DIR [--seconds 2] [--clients 4]
//                [--no-backup] [--no-lan] [--only TEXT]
// Prints the start-up time to the first /health answer, then one table row
// per endpoint: latency percentiles of one keep-alive client, requests per
// second of one and of N clients, and the same query run straight on SQLite.
// Writes are undone (untimed) after each request so the journal stays as
// seeded. Last, the backup export and both imports of the whole journal with
// the server's peak resident memory, beside zip and unzip of the same files,
// and the LAN exchange of the whole journal with a second, empty server.
// Each group of endpoints lives in its own file (see harness.h).

#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace bench;

int main(int argc, char** argv) {
  std::string server_bin = "build/bin/tavvik-server";
  std::filesystem::path data_dir;
  double seconds = 2.0;
  int clients = 4;
  bool backup = true;
  bool lan = true;
  std::string only;  // a part of the endpoint labels to keep
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-backup")
      backup = false;
    else if (arg == "--no-lan")
      lan = false;
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg == "--server" && i + 1 < argc)
      server_bin = argv[++i];
    else if (arg == "--data-dir" && i + 1 < argc)
      data_dir = argv[++i];
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--clients" && i + 1 < argc)
      clients = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: tavvik-bench --server BIN --data-dir DIR [--seconds 2] [--clients 4] "
                   "[--no-backup] [--no-lan] [--only TEXT]\n";
      return 2;
    }
  }
  if (data_dir.empty() || seconds <= 0 || clients < 1) return 2;
  seconds = std::min(seconds, 10.0);  // keep every run bounded

  // Start-up: three starts a second apart (each writes its own snapshot; a
  // start within the same second would skip it), the last one stays up.
  std::vector<double> startups;
  Server server;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    if (!start_server(server, server_bin, data_dir)) {
      std::cerr << "server did not start; see " << (data_dir / "bench-server.log") << "\n";
      return 1;
    }
    startups.push_back(server.startup_ms);
  }

  RawDb raw(data_dir / "tavvik.db");
  RawDb writer(data_dir / "tavvik.db", /*writable=*/true);
  Journal j{server, raw, writer, data_dir, {}, {}, {}};
  if (!move_care_dates(j)) return 1;
  // The compare tab's list: 1,000 purchases (removed again at the end).
  remove_comparisons(writer);
  seed_comparisons(writer, 1000);

  std::cout << "journal: " << raw.scalar("SELECT COUNT(*) FROM pets") << " pets, "
            << raw.scalar("SELECT COUNT(*) FROM weight_logs") << " weights, "
            << raw.scalar("SELECT COUNT(*) FROM weight_alerts") << " weight-alert rules, "
            << raw.scalar("SELECT COUNT(*) FROM daily_intake_logs") << " intakes, "
            << raw.scalar("SELECT COUNT(*) FROM vital_symptom_logs") << " vital and symptom notes, "
            << raw.scalar("SELECT COUNT(*) FROM lab_results") << " lab results, "
            << raw.scalar("SELECT COUNT(*) FROM health_records") << " health records, "
            << raw.scalar("SELECT COUNT(*) FROM expenses") << " expenses, "
            << raw.scalar("SELECT COUNT(*) FROM care_logs") << " care logs, "
            << raw.scalar("SELECT COUNT(*) FROM photo_diary_entries") << " diary entries; "
            << fmt(static_cast<double>(std::filesystem::file_size(data_dir / "tavvik.db")) / 1e6, 1)
            << " MB database, "
            << fmt(static_cast<double>(tree_bytes(data_dir / "uploads")) / 1e6, 1)
            << " MB in uploads\n";
  std::cout << "start-up to first /health answer (3 starts, includes the pre-migrate snapshot):";
  for (double ms : startups) std::cout << " " << fmt(ms, 1) << " ms";
  std::sort(startups.begin(), startups.end());
  std::cout << "; median " << fmt(startups[1], 1) << " ms\n\n";

  j.pet_id = raw.scalar(
      "SELECT id FROM pets WHERE deleted_at IS NULL ORDER BY created_at ASC, rowid ASC LIMIT 1");
  // The pet's last seeded day: a full day of intakes.
  j.intake_day =
      raw.scalar("SELECT MAX(recorded_date) FROM daily_intake_logs WHERE deleted_at IS NULL");
  // The month with the most expenses: the busiest calendar.
  j.busy_month = raw.scalar(
      "SELECT substr(expense_date, 1, 7) AS m FROM expenses WHERE deleted_at IS NULL "
      "GROUP BY m ORDER BY COUNT(*) DESC, m DESC LIMIT 1");

  std::vector<Endpoint> endpoints = {
      {"GET /health", "/health", {}, {}, {}},
      {"GET /api/v1/system/info", "/api/v1/system/info", {}, {}, {}},
  };
  std::function<void()> after_table;
  add_pet_endpoints(j, endpoints);
  add_daily_health_endpoints(j, endpoints);
  add_finance_endpoints(j, endpoints);
  add_calendar_diary_endpoints(j, endpoints);
  add_care_endpoints(j, endpoints, after_table);

  print_table(server, endpoints, seconds, clients, only);
  if (after_table) after_table();
  std::cout.flush();

  if (only.empty() ||
      std::string("POST /api/v1/recurring-expenses/process-due").find(only) != std::string::npos) {
    catch_up_figures(j, seconds);
  }
  remove_comparisons(writer);

  if (backup && backup_figures(j) != 0) return 1;
  if (lan && bench_lan_exchange(server, server_bin, data_dir) != 0) return 1;
  server.stop();
  return 0;
}
