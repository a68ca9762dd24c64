// tavvik-bench-seed: fills a new data directory with a ten-year journal.
//   tavvik-bench-seed --data-dir DIR [--pets 5] [--years 10] [--expenses 20000]
//                     [--photos-mb 200]
// The core is started once to create the schema; the rows then go in through
// plain SQLite in one transaction, which is much faster than the API. Photos
// are random bytes (as incompressible as JPEG) in 2 MB files under uploads,
// referenced by the diary entries.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "tavvik/db/helpers.h"
#include "tavvik/state.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

namespace {

using tavvik::util::Date;

// Owns one prepared statement and finalizes it on destruction. Copying is deleted because two
// copies would finalize the same handle. A failed prepare prints the SQL and ends the process.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      std::cerr << "prepare failed: " << sqlite3_errmsg(db) << "\n" << sql << "\n";
      std::exit(1);
    }
  }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  template <typename... A>
  void run(sqlite3* db, const A&... args) {
    // The comma fold runs left to right, so the first argument binds to ?1, the second to ?2 and
    // so on. A statement that repeats ?N takes one argument per distinct number.
    int i = 1;
    (bind(i++, args), ...);
    // Every statement here is an INSERT, so anything but SQLITE_DONE, such as a constraint or
    // foreign-key failure, ends the process.
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::cerr << "insert failed: " << sqlite3_errmsg(db) << "\n";
      std::exit(1);
    }
    sqlite3_reset(st);
    // Clearing the bindings sets every parameter back to NULL, so no value carries into the next
    // row.
    sqlite3_clear_bindings(st);
  }

 private:
  void bind(int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // A null const char* binds SQL NULL, as sqlite3_bind_text does for a null pointer; the symptom
  // unit relies on this.
  void bind(int i, const char* v) { sqlite3_bind_text(st, i, v, -1, SQLITE_TRANSIENT); }
  void bind(int i, double v) { sqlite3_bind_double(st, i, v); }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(st, i, v); }
  // Both int and int64 bind as 64-bit integers.
  void bind(int i, int v) { sqlite3_bind_int64(st, i, v); }
  void bind(int i, std::nullptr_t) { sqlite3_bind_null(st, i); }
  // An empty optional binds NULL; a full one binds its value through the matching overload.
  template <typename T>
  void bind(int i, const std::optional<T>& v) {
    if (v)
      bind(i, *v);
    else
      bind(i, nullptr);
  }
};

// Builds a timestamp on the hour, e.g. hour 9 gives the formatted date followed by
// "T09:00:00.000Z".
std::string stamp(const Date& d, int hour) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%sT%02d:00:00.000Z", tavvik::util::format_date(d).c_str(), hour);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir;
  int pets = 5;
  int years = 10;
  long expenses = 20000;
  long photos_mb = 200;
  // Each option takes the next argument as its value. An unknown option, or one left without a
  // value at the end, prints usage and returns 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc)
      data_dir = argv[++i];
    else if (arg == "--pets" && i + 1 < argc)
      pets = std::atoi(argv[++i]);
    else if (arg == "--years" && i + 1 < argc)
      years = std::atoi(argv[++i]);
    else if (arg == "--expenses" && i + 1 < argc)
      expenses = std::atol(argv[++i]);
    else if (arg == "--photos-mb" && i + 1 < argc)
      photos_mb = std::atol(argv[++i]);
    else {
      std::cerr << "usage: tavvik-bench-seed --data-dir DIR [--pets 5] [--years 10] "
                   "[--expenses 20000] [--photos-mb 200]\n";
      return 2;
    }
  }
  // Rejected values return 2 without a message.
  if (data_dir.empty() || pets < 1 || years < 1 || expenses < 0 || photos_mb < 0) return 2;
  std::error_code ec;
  // A database that already exists is never seeded, so rows are never added to a journal that
  // already has data.
  if (std::filesystem::exists(data_dir / "tavvik.db", ec)) {
    std::cerr << "refusing to seed: " << (data_dir / "tavvik.db") << " exists\n";
    return 1;
  }

  const auto started = std::chrono::steady_clock::now();
  {
    // The state lives only in this block, so it is destroyed before the raw connection below opens
    // the same file.
    tavvik::AppConfig config;
    config.data_dir = data_dir;
    auto state = tavvik::init_state(config);
    if (!state) {
      std::cerr << "core start failed: " << state.error().debug_text() << "\n";
      return 1;
    }
  }

  sqlite3* db = nullptr;
  if (sqlite3_open((data_dir / "tavvik.db").c_str(), &db) != SQLITE_OK) return 1;
  // BEGIN IMMEDIATE takes the write lock at once, and every insert waits for the one COMMIT at the
  // end. With foreign keys on, parents go in before the rows that name them.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);

  // ?6 fills both birth_date and adoption_date, and ?7 fills both timestamps.
  Stmt pet(db,
           "INSERT INTO pets (id, name, species, breed, gender, birth_date, neutered, weight_unit, "
           "status, created_at, updated_at, adoption_date) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 'kg', 'active', ?7, ?7, ?6)");
  Stmt weight(db,
              "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
  Stmt intake(db,
              "INSERT INTO daily_intake_logs (id, pet_id, recorded_date, recorded_time, "
              "intake_type, item_name, amount_grams, water_ml, calories_kcal, created_at, "
              "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)");
  Stmt health(db,
              "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, "
              "clinic_name, notes, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  Stmt symptom(
      db,
      "INSERT INTO vital_symptom_logs (id, pet_id, recorded_date, recorded_time, log_kind, "
      "title, severity, numeric_value, unit, linked_intake_id, notes, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)");
  Stmt lab(db,
           "INSERT INTO lab_results (id, pet_id, recorded_at, metric_code, metric_name, value, "
           "unit, ref_low, ref_high, clinic_name, created_at, updated_at) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'Happy Paws Clinic', ?10, ?10)");
  Stmt food(db,
            "INSERT INTO food_items (id, brand, product_name, food_type, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, 'dry', ?4, ?4)");
  Stmt review(db,
              "INSERT INTO pet_food_reviews (id, pet_id, food_id, tier, allergy_flag, "
              "stool_feedback, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'loose', ?6, ?7)");
  Stmt expense(db,
               "INSERT INTO expenses (id, pet_id, status, expense_date, category, item_name, "
               "quantity, currency, original_amount_minor, discount_amount_minor, "
               "net_amount_minor, exchange_rate_to_base, base_net_amount_minor, vendor, notes, "
               "created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)");
  Stmt alert(db,
             "INSERT INTO weight_alerts (id, pet_id, alert_mode, threshold_value, window_days, "
             "message, enabled, triggered, created_at, updated_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0, ?7, ?7)");
  Stmt diary(db,
             "INSERT INTO photo_diary_entries (id, pet_id, recorded_at, title, caption, "
             "photo_urls, tags, created_at, updated_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  Stmt schedule(db,
                "INSERT INTO care_schedules (id, pet_id, title, category, interval_days, "
                "last_completed_at, next_due_date, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
  // ?4 serves as both completed_at and created_at.
  Stmt care_log(db,
                "INSERT INTO care_logs (id, schedule_id, pet_id, completed_at, prev_due_date, "
                "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?4)");

  static const char* kNames[] = {"Mochi", "Tofu", "Kuro", "Latte", "Pudding", "Maru", "Sesame"};
  static const char* kSpecies[] = {"cat", "dog", "cat", "rabbit", "dog"};
  static const char* kHealth[] = {"vaccine", "deworming", "checkup", "medication", "other"};
  struct Metric {
    const char* code;
    const char* name;
    const char* unit;
    double low;
    double high;
  };
  // Reference ranges per metric; seeded values scatter around each range's midpoint.
  static const Metric kPanel[] = {{"BUN", "Urea nitrogen", "mg/dL", 16, 36},
                                  {"CREA", "Creatinine", "mg/dL", 0.8, 2.4},
                                  {"SDMA", "SDMA", "ug/dL", 0, 14},
                                  {"ALT", "Alanine aminotransferase", "U/L", 12, 130},
                                  {"GLU", "Glucose", "mg/dL", 74, 159},
                                  {"HCT", "Hematocrit", "%", 30, 52}};
  static const char* kSymptoms[] = {"stool", "urine", "symptom", "temperature"};
  static const char* kExpense[] = {"dry_food", "wet_food", "litter",   "treats",
                                   "medical",  "supplies", "grooming", "other"};
  static const char* kItems[] = {"Salmon kibble 2 kg",  "Chicken cans x12", "Tofu litter",
                                 "Freeze-dried treats", "Vaccination",      "Scratching post",
                                 "Grooming session",    "Carrier bag"};
  static const char* kWords[] = {"sunny nap by the window",
                                 "first snow in the garden",
                                 "trip to the beach",
                                 "new toy mouse",
                                 "bath day",
                                 "birthday cake",
                                 "lazy Sunday",
                                 "vet visit, all good"};
  static const char* kTags[] = {"[\"daily\"]", "[\"outdoor\",\"walk\"]", "[\"home\"]",
                                "[\"milestone\",\"cute\"]"};
  // A fixed seed gives the same sequence of draws on every run; noise has a standard deviation of
  // 0.03.
  std::mt19937_64 rng(20261214);
  std::normal_distribution<double> noise(0.0, 0.03);
  // Per-table row counts for the final report.
  std::map<std::string, long> counts;

  // The span ends yesterday, so the daily tasks fall due today (the bench
  // moves the care dates of an older journal to the day it runs).
  const int days = years * 365 + years / 4;
  // For ten years, days is 3650 + 2 = 3652. So first is 3652 days before today, and the last
  // seeded day, first + 3651, is yesterday.
  const Date first = tavvik::util::add_days(tavvik::util::today_utc(), -days);

  // Photos first, so the diary entries can point at them.
  std::vector<std::string> photos;
  {
    constexpr std::size_t kPhotoBytes = 2 * 1024 * 1024;
    // Rounds up to whole 2 MB files: 200 gives 100 files, 201 gives 101, and 0 gives none.
    // photo_mb then reports the file count times two.
    const long files = (photos_mb + 1) / 2;
    std::filesystem::create_directories(data_dir / "uploads");
    std::vector<std::uint64_t> buf(kPhotoBytes / sizeof(std::uint64_t));
    for (long f = 0; f < files; ++f) {
      // The buffer is refilled from the generator for each file, so no two files share content.
      for (auto& w : buf) w = rng();
      photos.push_back(tavvik::db::new_ulid() + ".jpg");
      std::ofstream out(data_dir / "uploads" / photos.back(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(buf.data()),
                static_cast<std::streamsize>(kPhotoBytes));
      if (!out) {
        std::cerr << "writing a photo failed\n";
        return 1;
      }
      ++counts["photo_files"];
      counts["photo_mb"] += 2;
    }
  }
  // One cursor runs over the photos for all pets. It wraps modulo the photo count, so files are
  // reused once they run out.
  std::size_t next_photo = 0;
  std::vector<std::string> pet_ids;
  for (int p = 0; p < pets; ++p) {
    const std::string pet_id = tavvik::db::new_ulid();
    pet_ids.push_back(pet_id);
    // Pets 0 to 4 are cat, dog, cat, rabbit, dog, and the cycle repeats. Base weights: pet 1 (dog)
    // is 10.0 kg, pet 2 (cat) is 4.6 kg, any rabbit is 1.8 kg.
    const std::string species = kSpecies[p % 5];
    const double base_kg = species == "dog" ? 9.0 + p : species == "rabbit" ? 1.8 : 4.0 + 0.3 * p;
    // From the eighth pet on, the index is appended (pet 8 is "Tofu8"), so names stay distinct.
    // Birth dates step back 30 days per pet from 200 days before first.
    pet.run(db, pet_id, std::string(kNames[p % 7]) + (p >= 7 ? std::to_string(p) : ""), species,
            "mixed", p % 2 ? "female" : "male",
            tavvik::util::format_date(tavvik::util::add_days(first, -200 - 30 * p)),
            stamp(first, 9));
    ++counts["pets"];

    // Two foods per pet on the vet card: one it is allergic to, one blacklisted.
    for (int f = 0; f < 2; ++f) {
      const std::string food_id = tavvik::db::new_ulid();
      food.run(db, food_id, f ? "Acme" : "Nordic",
               std::string(f ? "Chicken bites " : "Fish pate ") + kNames[p % 7], stamp(first, 9));
      // The first food gets tier T2 with the allergy flag set and an itchy-skin note; the second
      // is blacklisted with no allergy flag.
      review.run(db, tavvik::db::new_ulid(), pet_id, food_id, f ? "blacklist" : "T2", f ? 0 : 1,
                 f ? "vomited twice" : "itchy skin", stamp(first, 10 + f));
      ++counts["pet_food_reviews"];
    }

    // Six care schedules per pet (thirty for five pets): three daily, three
    // weekly, each checked in on every one of its days for the whole span.
    // The daily ones fall due on the day after the last seeded day.
    struct Care {
      const char* title;
      const char* category;
      int interval;
    };
    static const Care kCare[] = {{"Medication", "medication", 1}, {"Dental chew", "dental", 1},
                                 {"Litter scoop", "litter", 1},   {"Brushing", "grooming", 7},
                                 {"Litter change", "litter", 7},  {"Nail trim", "grooming", 7}};
    struct Seeded {
      std::string id;
      int interval;
      int offset;
    };
    std::vector<Seeded> schedules;
    for (std::size_t s = 0; s < std::size(kCare); ++s) {
      const auto& c = kCare[s];
      // Daily schedules get offset 0. The weekly ones, at indexes 3 to 5, get offsets 3, 4 and 5,
      // so they fall on different weekdays.
      const int offset = static_cast<int>(s) % c.interval;
      // last is the latest matching day index up to days - 1. For days 3652 and a weekly schedule
      // with offset 3, (3651 - 3) % 7 = 1, so last is 3650 and the next due date is first + 3657.
      // A daily schedule gets last 3651 and falls due on first + 3652, today.
      const int last = (days - 1) - ((days - 1 - offset) % c.interval);
      schedules.push_back({tavvik::db::new_ulid(), c.interval, offset});
      schedule.run(db, schedules.back().id, pet_id, c.title, c.category, c.interval,
                   stamp(tavvik::util::add_days(first, last), 10),
                   tavvik::util::format_date(tavvik::util::add_days(first, last + c.interval)),
                   stamp(first, 9));
      ++counts["care_schedules"];
    }

    // Four enabled rules that a normal weight never fires, so every weight
    // write evaluates all four windows.
    const struct {
      const char* mode;
      double threshold;
      int window;
    } kRules[] = {{"fixed_gte", 150.0, 90},
                  {"fixed_lte", 0.1, 90},
                  {"trend_drop_pct", 90.0, 90},
                  {"trend_gain_pct", 90.0, 365}};
    // The thresholds lie far outside any seeded weight or change, so no alert is ever triggered.
    for (const auto& r : kRules) {
      alert.run(db, tavvik::db::new_ulid(), pet_id, r.mode, r.threshold, r.window,
                std::string("Check ") + r.mode, stamp(first, 9));
      ++counts["weight_alerts"];
    }

    double kg = base_kg;
    for (int d = 0; d < days; ++d) {
      const Date day = tavvik::util::add_days(first, d);
      const std::string date = tavvik::util::format_date(day);
      if (d % 7 == 0) {
        // Weight is a random walk, logged every seventh day. Each step has a standard deviation of
        // 0.03 × base × 0.3 (0.036 kg for a 4 kg cat), with a 0.5 kg floor. Every fourth weigh-in,
        // on days that are multiples of 28, comes from the clinic.
        kg = std::max(0.5, kg + noise(rng) * base_kg * 0.3);
        weight.run(db, tavvik::db::new_ulid(), pet_id, std::round(kg * 100) / 100, date,
                   d % 28 == 0 ? "clinic" : "home", stamp(day, 8));
        ++counts["weight_logs"];
      }
      const std::string meal_id = tavvik::db::new_ulid();
      // The meal row carries grams and calories but no water, and the water row carries
      // millilitres only. The meal id is kept so stool notes can link to it.
      intake.run(db, meal_id, pet_id, date, "08:00", "food", "Dry food", 40.0 + p, nullptr, 150.0,
                 stamp(day, 8));
      intake.run(db, tavvik::db::new_ulid(), pet_id, date, "20:00", "water", "Water", nullptr,
                 180.0 + p * 10, nullptr, stamp(day, 20));
      counts["daily_intake_logs"] += 2;
      // A vital or symptom note every other day; stool notes point at the meal.
      if ((d + p) % 2 == 0) {
        // For one pet, consecutive notes are two days apart, so d / 2 steps by one and the kinds
        // cycle stool, urine, symptom, temperature.
        const char* kind = kSymptoms[static_cast<std::size_t>(d / 2) % 4];
        const bool temp = std::string_view(kind) == "temperature";
        const bool stool = std::string_view(kind) == "stool";
        // Temperatures get a value near 38.5 and a unit but no severity; other kinds get a
        // severity of 1 to 3 from the day. Only stool links to that day's meal, which was inserted
        // just above.
        symptom.run(db, tavvik::db::new_ulid(), pet_id, date, "18:00", kind,
                    temp    ? "Body temperature"
                    : stool ? "Soft stool"
                            : "Observation",
                    temp ? std::nullopt : std::optional<std::int64_t>(1 + d % 3),
                    temp ? std::optional<double>(38.5 + noise(rng)) : std::nullopt,
                    temp ? "°C" : nullptr,
                    stool ? std::optional<std::string>(meal_id) : std::nullopt, "seeded note",
                    stamp(day, 18));
        ++counts["vital_symptom_logs"];
      }
      // A six-value blood panel every 90 days.
      if ((d + 15 * p) % 90 == 0) {
        // The 15-day stagger spreads panels across pets: pet 0 gets them on days 0, 90 and 180,
        // pet 1 on days 75 and 165. Each value is the midpoint scaled by 1 + 5 × noise, a standard
        // deviation of 15%.
        for (const auto& m : kPanel) {
          const double mid = (m.low + m.high) / 2;
          lab.run(db, tavvik::db::new_ulid(), pet_id, date, m.code, m.name,
                  std::round(mid * (1 + 5 * noise(rng)) * 100) / 100, m.unit, m.low, m.high,
                  stamp(day, 13));
          ++counts["lab_results"];
        }
      }
      // One health record on the first of each month, with its type chosen from the month.
      if (day.day == 1) {
        health.run(db, tavvik::db::new_ulid(), pet_id, kHealth[day.month % 5], "Monthly care", date,
                   "Happy Paws Clinic", "routine", stamp(day, 11));
        ++counts["health_records"];
      }
      for (std::size_t s = 0; s < schedules.size(); ++s) {
        // For d below the offset the remainder is negative (d = 0 with offset 3 gives -3), so a
        // weekly log starts on its first matching day. The hour, 7 + s, differs per schedule.
        if ((d - schedules[s].offset) % schedules[s].interval != 0) continue;
        // Checked in on the day it fell due.
        care_log.run(db, tavvik::db::new_ulid(), schedules[s].id, pet_id,
                     stamp(day, 7 + static_cast<int>(s)), date);
        ++counts["care_logs"];
      }
      // A diary entry every fourth day, one or two photos each.
      if ((d + p) % 4 == 0) {
        // Entries fall on every fourth day, shifted by pet. Each gets one photo, and a second when
        // d is a multiple of three; with no photos the list stays "[]".
        std::string urls = "[]";
        if (!photos.empty()) {
          urls = "[\"/api/v1/files/" + photos[next_photo++ % photos.size()] + "\"";
          if (d % 3 == 0) urls += ",\"/api/v1/files/" + photos[next_photo++ % photos.size()] + "\"";
          urls += "]";
        }
        const std::string caption =
            std::string(kNames[p % 7]) + ": " + kWords[static_cast<std::size_t>(d / 4) % 8];
        // The title is the caption's first 32 bytes.
        diary.run(db, tavvik::db::new_ulid(), pet_id, date, caption.substr(0, 32), caption, urls,
                  kTags[static_cast<std::size_t>(d) % 4], stamp(day, 19));
        ++counts["photo_diary_entries"];
      }
    }
  }
  // The ledger: spread evenly over the years; one line in six is household
  // (no pet), one in twenty is planned, one in ten is in USD, one in eight
  // carries a discount.
  for (long i = 0; i < expenses; ++i) {
    const Date day =
        tavvik::util::add_days(first, static_cast<int>(i * days / std::max(expenses, 1L)));
    // With five pets, slot runs 0 to 5 and slot 5 leaves pet_id empty, giving one household line
    // in six.
    const std::size_t slot = static_cast<std::size_t>(i) % (pet_ids.size() + 1);
    std::optional<std::string> pet_id;
    if (slot < pet_ids.size()) pet_id = pet_ids[slot];
    // For example, i = 13 is in USD (13 % 10 = 3) and discounted (13 % 8 = 5). An original of 1000
    // minor units gets 100 off, a net of 900 and a base of 28800 at rate 32.
    const bool usd = i % 10 == 3;
    const double rate = usd ? 32.0 : 1.0;
    // Amounts are in minor units: 500 to 20499 for USD, 3000 to 202999 otherwise.
    const auto original =
        static_cast<std::int64_t>(usd ? 500 + rng() % 20000 : 3000 + rng() % 200000);
    const std::int64_t discount = i % 8 == 5 ? original / 10 : 0;
    const std::int64_t net = original - discount;
    expense.run(
        db, tavvik::db::new_ulid(), pet_id, i % 20 == 7 ? "planned" : "paid",
        tavvik::util::format_date(day), kExpense[static_cast<std::size_t>(i) % 8],
        kItems[static_cast<std::size_t>(i / 3) % 8], usd ? "USD" : "TWD", original, discount, net,
        rate, static_cast<std::int64_t>(std::llround(static_cast<double>(net) * rate)),
        i % 4 == 0 ? "Pet Shop" : "Online Store",
        i % 5 == 0 ? std::optional<std::string>("monthly restock") : std::nullopt, stamp(day, 12));
    ++counts["expenses"];
  }

  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::cerr << "commit failed: " << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  // Folds any write-ahead log back into the database file and truncates it, so tavvik.db holds the
  // whole journal.
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "seeded " << data_dir.string() << " in " << secs << " s:";
  // The map orders tables by name, so the report lists them alphabetically.
  for (const auto& [table, n] : counts) std::cout << " " << table << "=" << n;
  std::cout << "\n";
  return 0;
}
