#pragma once
// Lists one folder into playlist entries: sub-folders and supported audio files, mixed,
// in the order of their lower-cased names. Reads no file: only the directory itself and
// the type of each name, so a folder of thousands of tracks lists at once.
#include "library/track_entry.h"

#include <QString>

namespace dj {

struct FolderListing {
    enum class Status { Ok, PermissionDenied, NotFound, NotAFolder, Failed };
    Status status = Status::Ok;
    QString detail;    // the system's own words for a failure
    Playlist entries;  // empty unless Ok

    bool ok() const { return status == Status::Ok; }
};

// The order of the listing: Unicode lower-casing, then code-point order; names equal
// once lower-cased keep their relative order. Sorts `names` in place.
void sort_listing_names(QStringList &names);

// `folder` joined with `name` by the platform's separator (no doubled separator after a root).
QString join_folder_path(const QString &folder, const QString &name);

// The folder holding `path`: its last component removed, as the file system reads it
// ("/a/b" gives "/a", "/a" gives "/"); a root gives itself, a bare name "".
QString parent_folder(const QString &path);

FolderListing list_folder(const QString &folder);

}  // namespace dj
