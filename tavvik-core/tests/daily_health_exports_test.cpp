// The weights, lab results and intakes CSV downloads, read back through an
// RFC 4180 parser.

#include <string>
#include <vector>

#include "support/daily_health_fixture.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// RFC 4180 with LF line ends: quoted fields may hold commas, quotes (doubled)
// and line breaks. Fails the test on a stray quote.
Rows parse_csv(const std::string& text) {
  // quoted is true only while inside a quoted field. was_quoted stays true from a field's opening
  // quote until its comma or line feed, so a second opening quote, or text after the closing
  // quote, is reported.
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  bool was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes, a doubled quote stands for one literal quote, and i skips the second one
        // so it is not taken as the closing quote. For example, "say ""hi""" yields say "hi".
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Commas, LF and CR inside quotes stay in the field text, which is how multi-line notes
        // come back whole.
        field.push_back(c);
      }
    } else if (c == '"') {
      // An opening quote is allowed only at the very start of a field.
      EXPECT_TRUE(field.empty() && !was_quoted) << "stray quote at " << i;
      quoted = was_quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      was_quoted = false;
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      was_quoted = false;
      rows.push_back(std::move(row));
      row.clear();
    } else {
      EXPECT_FALSE(was_quoted) << "text after a closing quote at " << i;
      field.push_back(c);
    }
  }
  EXPECT_FALSE(quoted) << "unterminated quote";
  // Every row must end in LF, so after the last LF both field and row are empty. A final row
  // without LF would never be pushed and is reported here instead. Empty text yields zero rows.
  EXPECT_TRUE(field.empty() && row.empty()) << "last line lacks its line feed";
  return rows;
}

// Extends the daily-health fixture with a download helper. It checks the status, content type,
// attachment file name and BOM, keeps the body minus the BOM in raw_ for byte-level searches, and
// returns the data rows without the header.
class CsvExports : public tavvik::test::DailyHealthFixture {
 protected:
  // Checks the download form and gives the rows after the header.
  Rows download(const std::string& file, const std::string& name,
                const std::vector<std::string>& header, const std::string& pet = "PET1") {
    auto r = srv_.get("/api/v1/pets/" + pet + "/export/" + file);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"" + name + "\"");
    // The body must begin with the UTF-8 BOM. It is cut off before parsing so the first header
    // cell compares cleanly.
    EXPECT_EQ(r.body.substr(0, 3), "\xEF\xBB\xBF");
    raw_ = r.body.substr(3);
    // No CRLF anywhere: rows end in a bare LF, so a CR can only appear as field content.
    EXPECT_EQ(raw_.find('\r' + std::string("\n")), std::string::npos);
    auto rows = parse_csv(raw_);
    EXPECT_FALSE(rows.empty());
    // Stops early so rows.front() is never read from an empty vector after the failed expectation
    // above.
    if (rows.empty()) return rows;
    EXPECT_EQ(rows.front(), header);
    rows.erase(rows.begin());
    return rows;
  }
  std::string raw_;
};

const std::vector<std::string> kWeightHeader = {"日期",      "體重(kg)", "來源類型",
                                                "秤名/院名", "BCS",      "備註"};
const std::vector<std::string> kLabHeader = {"檢驗日期", "指標代碼", "指標名稱", "數值", "單位",
                                             "參考下限", "參考上限", "院所",     "備註"};
const std::vector<std::string> kIntakeHeader = {"日期",    "時間",       "類型",     "品項名稱",
                                                "份量(g)", "熱量(kcal)", "飲水(ml)", "備註"};

// W2's extra columns hold a comma, quotes and a newline to force quoting. WX is soft-deleted and
// must not appear. Kilograms print with four decimals, so 4.0 becomes 4.0000 and 12.5 becomes
// 12.5000.
TEST_F(CsvExports, WeightsInDateOrderWithFourDecimalKilograms) {
  add_weight("W2", "2024-02-01", 4.1235, 1, false, "PET1",
             ", source_type, source_name, bcs_score, notes",
             ", 'clinic', '禾園, 台北', 5, 'said \"ok\"\nthen left'");
  add_weight("W1", "2024-01-01", 4.0, 2);
  add_weight("WX", "2024-01-15", 5.0, 3, true);
  add_weight("W3", "2024-03-01", 12.5, 4, false, "PET1", ", notes", ", 'a\rb'");
  auto rows = download("weights.csv", "fernwhist-weights.csv", kWeightHeader);
  EXPECT_EQ(rows,
            (Rows{{"2024-01-01", "4.0000", "home", "", "", ""},
                  {"2024-02-01", "4.1235", "clinic", "禾園, 台北", "5", "said \"ok\"\nthen left"},
                  {"2024-03-01", "12.5000", "home", "", "", "a\rb"}}));
  // A row without scale, BCS and notes ends in three empty fields; a lone CR
  // is quoted like a line feed.
  EXPECT_NE(raw_.find("2024-01-01,4.0000,home,,,\n"), std::string::npos) << raw_;
  EXPECT_NE(raw_.find(",\"a\rb\"\n"), std::string::npos) << raw_;

  // An unknown pet, or one without live rows, gets the header alone.
  EXPECT_TRUE(download("weights.csv", "fernwhist-weights.csv", kWeightHeader, "NOPE").empty());
}

// Rows sort by date and then metric code, so BUN precedes SDMA on 2024-06-01 even though it was
// added later. Values print in shortest form (16.0 as 16, 0.8 as is), and a NULL bound prints as
// an empty field.
TEST_F(CsvExports, LabsByDayThenMetricCodeInShortestForm) {
  add_lab("L1", "2024-06-01", "SDMA", 1, false, "16.0", "0", "14", "say \"hi\"");
  add_lab("L2", "2024-06-01", "BUN", 2, false, "24.5", "NULL", "36.25");
  add_lab("L3", "2024-05-01", "CREA", 3, false, "0.8");
  add_lab("LX", "2024-04-01", "GLU", 4, true);
  // Gives L3 a clinic name containing a comma, to check that it is quoted and read back as one
  // field.
  db_.exec("UPDATE lab_results SET clinic_name = 'A,B' WHERE id = 'L3'");
  auto rows = download("labs.csv", "fernwhist-lab-results.csv", kLabHeader);
  EXPECT_EQ(
      rows,
      (Rows{{"2024-05-01", "CREA", "name CREA", "0.8", "mg/dL", "", "", "A,B", ""},
            {"2024-06-01", "BUN", "name BUN", "24.5", "mg/dL", "", "36.25", "", ""},
            {"2024-06-01", "SDMA", "name SDMA", "16", "mg/dL", "0", "14", "", "say \"hi\""}}));
}

// Within a day an empty time sorts before any HH:MM, so I2 precedes I1. Numbers print without
// exponents: 1e-7 as 0.0000001 and 1e12 in full. IX is soft-deleted and left out.
TEST_F(CsvExports, IntakesByDayThenTimeWithUntimedFirst) {
  add_intake("I1", "2024-06-02", "12.5", "NULL", "40", false, "08:00", 1, "food", "Kibble");
  add_intake("I2", "2024-06-02", "NULL", "66.5", "NULL", false, "", 2, "water", "Tap, filtered");
  add_intake("I3", "2024-06-01", "1e-7", "NULL", "1000000000000", false, "21:00", 3, "supplement",
             "Oil", "line1\nline2");
  add_intake("IX", "2024-06-01", "5", "5", "5", true);
  auto rows = download("intakes.csv", "fernwhist-intakes.csv", kIntakeHeader);
  EXPECT_EQ(rows, (Rows{{"2024-06-01", "21:00", "supplement", "Oil", "0.0000001", "1000000000000",
                         "", "line1\nline2"},
                        {"2024-06-02", "", "water", "Tap, filtered", "", "", "66.5", ""},
                        {"2024-06-02", "08:00", "food", "Kibble", "12.5", "40", "", ""}}));
}

}  // namespace
