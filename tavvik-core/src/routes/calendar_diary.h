#pragma once
// The month calendar that gathers every dated record, and the photo diary.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::routes::calendar_diary {

struct CalendarQuery {
  std::optional<std::string> month;   // YYYY-MM; absent or empty: the current UTC month
  std::optional<std::string> pet_id;  // empty: every pet and the household
  static CalendarQuery from_query(http::QueryReader& q);
};

struct DiaryQuery {
  std::optional<std::string> pet_id;
  std::optional<std::string> q;
  static DiaryQuery from_query(http::QueryReader& q);
};

struct CreateDiaryRequest {
  std::optional<std::string> pet_id;
  std::optional<std::string> entry_date;
  std::optional<std::string> caption;
  std::vector<std::string> photo_urls;  // the key is required; the list may be empty
  std::optional<std::vector<std::string>> tags;
  static CreateDiaryRequest from_json(json::Reader& r);
};

struct UpdateDiaryRequest {
  json::Field<std::string> pet_id;  // null: household entry
  std::optional<std::string> entry_date;
  json::Field<std::string> caption;  // null: no caption
  std::optional<std::vector<std::string>> photo_urls;
  std::optional<std::vector<std::string>> tags;
  static UpdateDiaryRequest from_json(json::Reader& r);
};

// Whether a stored JSON list text reads and writes back to the same bytes:
// a compact list of texts with nothing to escape or replace. Such a text is
// copied into replies as it is.
bool stored_list_is_canonical(std::string_view text);

Result<http::Reply> get_calendar_events(const AppState& state, http::Query<CalendarQuery> query);

Result<http::Reply> list_diary_entries(const AppState& state, http::Query<DiaryQuery> query);
Result<http::Reply> create_diary_entry(const AppState& state, http::Body<CreateDiaryRequest> body);
Result<http::Reply> update_diary_entry(const AppState& state, http::Path id,
                                       http::Body<UpdateDiaryRequest> body);
Result<http::Reply> delete_diary_entry(const AppState& state, http::Path id);

}  // namespace tavvik::routes::calendar_diary
