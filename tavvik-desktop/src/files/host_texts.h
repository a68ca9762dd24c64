#pragma once
// The host's own reasons for a failure, in the language the page is shown in.

#include <functional>
#include <string>

#include <QString>
#include <QStringList>

namespace tavvik::desktop {

// Where the page's language is read from (the journal's "locale" setting);
// set once at start-up, before any window exists. Unset, or answering
// anything but "zh-CN" or "en-US", means Traditional Chinese, as in the page.
void set_ui_locale_source(std::function<std::string()> source);
std::string ui_locale();
// One of the three languages: "zh-CN" and "en-US" as they are, anything else
// Traditional Chinese, as the page reads the setting.
std::string known_ui_locale(const std::string& locale);
// The first of `languages` (tags in order of preference) among the three, as
// the page picks a browser's: Simplified Chinese for zh-CN, zh-SG and
// zh-Hans, Traditional for any other Chinese, English for any English, else
// Traditional Chinese.
std::string ui_locale_of_languages(const QStringList& languages);
// The system's language among the three, picked so.
std::string system_ui_locale();

// "The disk is full" with what to do about it: for a save, and for a start-up
// whose journal could not be opened.
QString disk_full_text();
QString startup_disk_full_text();
// A file the household made read-only, which a save does not replace.
QString read_only_file_text();
// A folder that takes no new file (its permissions), for a save of a new file.
QString folder_refuses_text();

// "The journal is open elsewhere" with what to do about it: for a start-up
// refused because another window or tavvik-server holds the data folder.
QString startup_folder_in_use_text();
// A start-up that failed for any other reason: nothing can be read or saved
// until the program is opened again.
QString startup_failed_text();

}  // namespace tavvik::desktop
