#pragma once

#include <QString>

// Where this user's private files go: recordings and the single-instance
// lock, so no other local user can read, replace or squat them.
class PrivateFolder {
public:
    // $XDG_RUNTIME_DIR when set to an absolute path, else the per-user folder
    // "zorvan" in $XDG_CACHE_HOME (or ~/.cache), made private by
    // PrivateFiles::ensureFolder().
    static QString userRuntimeDirectory();
    // Whether userRuntimeDirectory() is the session's runtime directory.
    static bool hasSessionRuntimeDirectory();
};
