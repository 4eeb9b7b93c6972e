#pragma once

#include <QString>

// Folders and files only this user can reach: recordings and the
// single-instance lock live in them, so no other local user can read,
// replace or squat them.
class PrivateFiles {
public:
    virtual ~PrivateFiles() = default;
    // Creates `path` (with missing parents) readable only by this user, or
    // checks the folder that is there: a real folder, not a symbolic link,
    // owned by this user; looser permissions are tightened to owner-only.
    // Throws PlatformError with a text naming the folder otherwise.
    virtual void ensureFolder(const QString &path) const = 0;
    // Creates the empty file `path` readable only by this user, whatever the
    // umask. False when it can't, or when anything, a link included, is there.
    virtual bool createFile(const QString &path) const = 0;
};
