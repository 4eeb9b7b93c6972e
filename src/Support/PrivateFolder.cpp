#include "Support/PrivateFolder.h"

#include "Platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sessionRuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? QDir::cleanPath(runtime) : QString();
}

PlatformError unusable(const QString &path, const char *why)
{
    return PlatformError(QStringLiteral("Couldn't use the folder ") + path + QStringLiteral(": ") +
                         QString::fromLatin1(why));
}

} // namespace

bool PrivateFolder::hasSessionRuntimeDirectory()
{
    return !sessionRuntimeDirectory().isEmpty();
}

QString PrivateFolder::userRuntimeDirectory()
{
    const QString runtime = sessionRuntimeDirectory();
    if (!runtime.isEmpty())
        return runtime;
    // Inside the home folder: a path in /tmp could be made first by another user.
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cacheHome))
        cacheHome = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(cacheHome).filePath(QStringLiteral("zorvan"));
}

void PrivateFolder::ensure(const QString &path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        throw PlatformError(QStringLiteral("Couldn't create the folder ") + parent + QStringLiteral("."));

    const QByteArray nativePath = QFile::encodeName(folder);
    if (::mkdir(nativePath.constData(), 0700) != 0 && errno != EEXIST)
        throw PlatformError(QStringLiteral("Couldn't create the folder ") + folder + QStringLiteral("."));
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0)
        throw PlatformError(QStringLiteral("Couldn't create the folder ") + folder + QStringLiteral("."));
    if (S_ISLNK(info.st_mode))
        throw unusable(folder, "it is a symbolic link.");
    if (!S_ISDIR(info.st_mode))
        throw unusable(folder, "it is not a folder.");
    if (info.st_uid != ::geteuid())
        throw unusable(folder, "it belongs to another user.");
    if ((info.st_mode & 07777) != 0700 && ::chmod(nativePath.constData(), 0700) != 0)
        throw unusable(folder, "its permissions can't be made private.");
}
