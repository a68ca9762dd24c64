/*
 * Extends the clocked server fixture with today pinned to noon UTC of 2024-06-15 and a pet PET1.
 * It seeds rows by building INSERT statements as SQL text and running them on the direct database
 * handle, so the API is not involved. Every add_ helper sets created_at and updated_at both to
 * stamp(created), and gives a deleted row stamp(59) as deleted_at. Only add_weight can take
 * another pet or extra columns; the other helpers always write PET1.
 */
#pragma once
// A server with a pinned clock and direct-SQL seeding of weights, records,
// intakes, lab results, symptoms and food reviews, for the daily health,
// chart, vet card and export tests.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/clocked_server_fixture.h"
#include "support/test_server.h"

namespace tavvik::test {

class DailyHealthFixture : public ClockedServerFixture {
 protected:
  // Runs after the base constructor has made the server and its database handle, so PET1 goes into
  // that server's database.
  DailyHealthFixture() {
    set_today("2024-06-15");
    db_.insert_pet("PET1");
  }

  // Moves the fake clock on 1000 ms; starting from noon, it takes 43,200 ticks to reach the next
  // UTC day.
  void tick() { fake_->advance_ms(1000); }

  // `today - days` as YYYY-MM-DD.
  std::string days_ago(int days) const {
    // Counts back from util::today_utc() with add_days, so a negative count gives a later day.
    return util::format_date(util::add_days(util::today_utc(), -days));
  }

  // Makes a SQL string literal by wrapping the text in single quotes exactly as it is.
  static std::string q(const std::string& s) { return "'" + s + "'"; }
  // A quoted literal, or NULL for an empty text.
  static std::string q_or_null(const std::string& s) { return s.empty() ? "NULL" : q(s); }
  // Second n of 2024-01-01 UTC, zero-padded by %02d so stamps for 0 to 59 sort as text in time
  // order: stamp(7) is 2024-01-01T00:00:07.000Z.
  static std::string stamp(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-01-01T00:00:%02d.000Z", n);
    return buf;
  }

  // `created` orders rows within a day; `deleted` soft-deletes the row.
  void add_weight(const std::string& id, const std::string& date, double kg, int created = 0,
                  bool deleted = false, const std::string& pet = "PET1",
                  const std::string& extra_cols = "", const std::string& extra_vals = "") {
    // extra_cols and extra_vals are pasted right after deleted_at and its value, so each must
    // begin with a comma, as in ", notes" and ", 'x'". kg goes through std::to_string, so 4.25 is
    // written as 4.250000.
    db_.exec(
        "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, created_at, "
        "updated_at, deleted_at" +
        extra_cols + ") VALUES (" + q(id) + ", " + q(pet) + ", " + std::to_string(kg) + ", " +
        q(date) + ", " + q(stamp(created)) + ", " + q(stamp(created)) + ", " +
        (deleted ? q(stamp(59)) : "NULL") + extra_vals + ")");
  }

  void add_record(const std::string& id, const std::string& type, const std::string& date,
                  bool on_chart = true, bool deleted = false, const std::string& clinic = "",
                  const std::string& dosage = "", int created = 0) {
    // An empty clinic or dosage becomes NULL, the chart flag is stored as 1 or 0, and the title is
    // "title " plus the id.
    db_.exec(
        "INSERT INTO health_records (id, pet_id, record_type, title, recorded_at, dosage, "
        "clinic_name, show_on_weight_chart, created_at, updated_at, deleted_at) VALUES (" +
        q(id) + ", 'PET1', " + q(type) + ", " + q("title " + id) + ", " + q(date) + ", " +
        q_or_null(dosage) + ", " + q_or_null(clinic) + ", " + (on_chart ? "1" : "0") + ", " +
        q(stamp(created)) + ", " + q(stamp(created)) + ", " + (deleted ? q(stamp(59)) : "NULL") +
        ")");
  }

  // Amounts as SQL literals ("NULL" allowed).
  void add_intake(const std::string& id, const std::string& date, const std::string& grams,
                  const std::string& water, const std::string& kcal, bool deleted = false,
                  const std::string& time = "", int created = 0, const std::string& type = "food",
                  const std::string& name = "", const std::string& notes = "") {
    // grams, water and kcal go in unquoted, so the caller passes number text or NULL. An empty
    // time becomes NULL, and an empty name becomes "item " plus the id.
    db_.exec(
        "INSERT INTO daily_intake_logs (id, pet_id, recorded_date, recorded_time, "
        "intake_type, item_name, amount_grams, water_ml, calories_kcal, notes, created_at, "
        "updated_at, deleted_at) VALUES (" +
        q(id) + ", 'PET1', " + q(date) + ", " + q_or_null(time) + ", " + q(type) + ", " +
        q(name.empty() ? "item " + id : name) + ", " + grams + ", " + water + ", " + kcal + ", " +
        q_or_null(notes) + ", " + q(stamp(created)) + ", " + q(stamp(created)) + ", " +
        (deleted ? q(stamp(59)) : "NULL") + ")");
  }

  void add_lab(const std::string& id, const std::string& date, const std::string& code,
               int created = 0, bool deleted = false, const std::string& value = "1",
               const std::string& ref_low = "NULL", const std::string& ref_high = "NULL",
               const std::string& notes = "") {
    // value, ref_low and ref_high go in unquoted like the intake amounts, with both limits NULL by
    // default; the unit is always mg/dL.
    db_.exec(
        "INSERT INTO lab_results (id, pet_id, recorded_at, metric_code, metric_name, value, "
        "unit, ref_low, ref_high, notes, created_at, updated_at, deleted_at) VALUES (" +
        q(id) + ", 'PET1', " + q(date) + ", " + q(code) + ", " + q("name " + code) + ", " + value +
        ", 'mg/dL', " + ref_low + ", " + ref_high + ", " + q_or_null(notes) + ", " +
        q(stamp(created)) + ", " + q(stamp(created)) + ", " + (deleted ? q(stamp(59)) : "NULL") +
        ")");
  }

  void add_symptom(const std::string& id, const std::string& date, int created = 0,
                   bool deleted = false, const std::string& time = "",
                   const std::string& linked = "", const std::string& attachments = "[]") {
    // attachments is JSON array text and is stored quoted. An empty time or linked intake id
    // becomes NULL.
    db_.exec(
        "INSERT INTO vital_symptom_logs (id, pet_id, recorded_date, recorded_time, log_kind, "
        "title, linked_intake_id, attachment_urls, created_at, updated_at, deleted_at) "
        "VALUES (" +
        q(id) + ", 'PET1', " + q(date) + ", " + q_or_null(time) + ", 'symptom', " +
        q("title " + id) + ", " + q_or_null(linked) + ", " + q(attachments) + ", " +
        q(stamp(created)) + ", " + q(stamp(created)) + ", " + (deleted ? q(stamp(59)) : "NULL") +
        ")");
  }
};

}  // namespace tavvik::test
