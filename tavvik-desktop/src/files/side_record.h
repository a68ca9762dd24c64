#pragma once
// The side files and folders saves have made and not yet removed, listed in
// the data folder, so that those of a host that was killed mid-save are
// removed at the next start instead of staying hidden in the household's
// folders.

#include <QString>

namespace tavvik::desktop {

// How every side file and folder of a save begins: hidden, and ours.
inline constexpr char kSideStem[] = ".fernwhist-";

// Removes what the list holds, all of it left by hosts that have ended, and
// lists this run's from here on. Call only while the core holds the data
// folder's lock: then no other host runs on the folder (whatever pid it has
// and wherever it can be seen from), and a host the lock refuses never gets
// here. Without a call, nothing is listed.
void start_side_record(const QString& data_dir);
// Removes what this run still lists (at exit) and stops listing; what cannot
// be removed yet stays listed for the next start.
void stop_side_record();

// A side file or folder made (".fernwhist-…"), and one gone.
void remember_side(const QString& path);
void forget_side(const QString& path);

// A side another writer may still write into, even make again (the web
// engine's folder of a page download cancelled as the window goes): removed
// now, and left listed for the next start, which removes what came back.
void leave_side_for_next_start(const QString& path);

// Removes a side file or folder of this host's making; anything else stays.
// False when it is there still (the web engine writing in a page download's
// folder yet): it is then kept listed, for the exit or the next start.
bool remove_side(const QString& path);

}  // namespace tavvik::desktop
