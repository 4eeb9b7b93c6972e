#pragma once

#include "Platform/PrivateFiles.h"

// Owner-only folders and files through the POSIX calls that check the owner
// and refuse links, which Qt's file classes do not offer race-free.
class PosixPrivateFiles : public PrivateFiles {
public:
    void ensureFolder(const QString &path) const override;
    bool createFile(const QString &path) const override;
};
