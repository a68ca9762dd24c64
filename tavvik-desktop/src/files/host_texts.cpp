/*
 * Picks which of three languages the host's failure texts use, and supplies those texts. The
 * page's setting is read through a callback that is stored once and copied under a mutex on each
 * lookup, so the callback itself runs unlocked. An unset source or an unknown answer falls back to
 * Traditional Chinese. Each text function reads the locale again when called, so a changed setting
 * shows in the next failure.
 */
#include "files/host_texts.h"

#include <mutex>

#include <QLocale>
#include <QRegularExpression>

namespace tavvik::desktop {
namespace {

std::mutex source_mutex;
// A function-local static is built on its first use, so a call during static initialization still
// finds it constructed.
std::function<std::string()>& source_slot() {
  static std::function<std::string()> source;
  return source;
}

}  // namespace

void set_ui_locale_source(std::function<std::string()> source) {
  std::lock_guard lock(source_mutex);
  source_slot() = std::move(source);
}

std::string ui_locale() {
  std::function<std::string()> source;
  {
    std::lock_guard lock(source_mutex);
    // Copying before the call means a slow source does not hold the lock, and a source that sets a
    // new source does not deadlock on this non-recursive mutex.
    source = source_slot();
  }
  // An unset source yields an empty string, which known_ui_locale maps to zh-TW.
  return known_ui_locale(source ? source() : std::string());
}

std::string known_ui_locale(const std::string& locale) {
  if (locale == "zh-CN" || locale == "en-US") return locale;
  return "zh-TW";
}

std::string ui_locale_of_languages(const QStringList& languages) {
  // Anchored at the start and matched on the lower-cased tag: "zh-Hans-HK" and "zh_SG" give zh-CN,
  // while "zh-HK" or a plain "zh" give zh-TW.
  static const QRegularExpression kSimplified(QStringLiteral("^zh-(cn|sg|hans)"));
  for (const QString& tag : languages) {
    const QString lower = tag.toLower().replace(u'_', u'-');
    // The first Chinese or English tag decides, and tags in other languages are skipped, so ["fr",
    // "en-GB", "zh-CN"] gives en-US.
    if (lower.startsWith(u"zh")) return kSimplified.match(lower).hasMatch() ? "zh-CN" : "zh-TW";
    // "eng" does not count as English: only "en" itself or a tag starting with "en-" does.
    if (lower == u"en" || lower.startsWith(u"en-")) return "en-US";
  }
  return "zh-TW";
}

std::string system_ui_locale() { return ui_locale_of_languages(QLocale::system().uiLanguages()); }

QString disk_full_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") return QStringLiteral("磁盘空间已满，请先腾出空间或改存到其他磁盘");
  if (locale == "en-US") {
    return QStringLiteral("The disk is full. Free up some space or save to another disk.");
  }
  return QStringLiteral("磁碟空間已滿，請先清出空間或改存到其他磁碟");
}

QString startup_disk_full_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") {
    return QStringLiteral(
        "数据所在的磁盘空间已满：请先腾出空间，再重新打开程序。日志数据保持原样。");
  }
  if (locale == "en-US") {
    return QStringLiteral(
        "The disk that holds the journal is full. Free up some space, then open the program "
        "again. The journal is left as it was.");
  }
  return QStringLiteral("資料所在的磁碟空間已滿：請先清出空間，再重新開啟程式。日誌資料保持原樣。");
}

QString read_only_file_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") {
    return QStringLiteral("这个文件设为只读，无法覆盖：请改用其他文件名，或先解除文件的只读设置");
  }
  if (locale == "en-US") {
    return QStringLiteral(
        "The file is read-only and cannot be replaced. Save under another name, or make the file "
        "writable first.");
  }
  return QStringLiteral("這個檔案設為唯讀，無法覆蓋：請改用其他檔名，或先解除檔案的唯讀設定");
}

QString folder_refuses_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") return QStringLiteral("这个文件夹不允许写入：请改存到其他文件夹");
  if (locale == "en-US") {
    return QStringLiteral("This folder does not allow saving files. Save to another folder.");
  }
  return QStringLiteral("這個資料夾不允許寫入：請改存到其他資料夾");
}

QString startup_folder_in_use_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") {
    return QStringLiteral(
        "这份日志已在另一个苔原筆記窗口或 tavvik-server 中打开：请改用那个窗口，或先关闭它，"
        "再重新打开程序。日志数据保持原样。");
  }
  if (locale == "en-US") {
    return QStringLiteral(
        "This journal is already open in another Fernwhist window or in tavvik-server. Use that "
        "window, or close it and open the program again. The journal is left as it was.");
  }
  return QStringLiteral(
      "這份日誌已在另一個苔原筆記視窗或 tavvik-server 中開啟：請改用那個視窗，或先關閉它，"
      "再重新開啟程式。日誌資料保持原樣。");
}

QString startup_failed_text() {
  const std::string locale = ui_locale();
  if (locale == "zh-CN") {
    return QStringLiteral("本机数据服务无法启动：重新打开程序之前，无法读取或保存任何数据。");
  }
  if (locale == "en-US") {
    return QStringLiteral(
        "The journal's local service could not start. Nothing can be read or saved until the "
        "program is opened again.");
  }
  return QStringLiteral("本機資料服務無法啟動：重新開啟程式之前，無法讀取或儲存任何資料。");
}

}  // namespace tavvik::desktop
