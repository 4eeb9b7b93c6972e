#pragma once

#include <QString>

// Folders that only this user can reach: recordings and the single-instance
// lock live in them, so no other local user can read, replace or squat them.
class PrivateFolder {
public:
    // $XDG_RUNTIME_DIR when set to an absolute path, else the per-user folder
    // "zorvan" in $XDG_CACHE_HOME (or ~/.cache), made private by ensure().
    static QString userRuntimeDirectory();
    // Whether userRuntimeDirectory() is the session's runtime directory.
    static bool hasSessionRuntimeDirectory();

    // Creates `path` (with missing parents) readable only by this user, or
    // checks the folder that is there: a real folder, not a symbolic link,
    // owned by this user; looser permissions are tightened to owner-only.
    // Throws PlatformError with a text naming the folder otherwise.
    static void ensure(const QString &path);
};
