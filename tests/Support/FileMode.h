#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// The permission bits of a path itself (a symbolic link is not followed); 0
// when there is nothing.
inline unsigned modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
