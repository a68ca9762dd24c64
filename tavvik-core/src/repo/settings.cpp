/*
 * Lists the app_settings key and value pairs ordered by key, leaving out the one key given.
 */
#include "repo/settings.h"

namespace tavvik::repo::settings {

Result<std::vector<std::pair<std::string, std::string>>> list_except(db::Connection& conn,
                                                                     std::string_view hidden_key) {
  auto st = TRY(conn.prepare("SELECT key, value FROM app_settings WHERE key <> ?1 ORDER BY key"));
  st.bind(1, hidden_key);
  std::vector<std::pair<std::string, std::string>> out;
  while (TRY(st.step())) out.emplace_back(st.text("key"), st.text("value"));
  return out;
}

}  // namespace tavvik::repo::settings
