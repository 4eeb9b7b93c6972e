/*
 * Creates folders and empty files that only the current user can open. A folder may exist already
 * and is then checked and tightened, with a PlatformError on failure, while a file has to be new
 * and failure is just false.
 */
#include "Platform/Linux/PosixPrivateFiles.h"

#include "Platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PlatformError unusable(const QString &path, const char *why)
{
    return PlatformError(QStringLiteral("Couldn't use the folder ") + path + QStringLiteral(": ") +
                         QString::fromLatin1(why));
}

} // namespace

void PosixPrivateFiles::ensureFolder(const QString &path) const
{
    // Without its trailing slash the path names the entry itself, so lstat() sees a link and not
    // its target: "/a/b/" becomes "/a/b" with the parent "/a".
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        throw PlatformError(QStringLiteral("Couldn't create the folder ") + parent + QStringLiteral("."));

    const QByteArray nativePath = QFile::encodeName(folder);
    // An existing entry is accepted here and judged by the checks below.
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
    // Compares the special bits too; a folder with 0755 is set to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(nativePath.constData(), 0700) != 0)
        throw unusable(folder, "its permissions can't be made private.");
}

bool PosixPrivateFiles::createFile(const QString &path) const
{
    // O_EXCL makes an existing entry fail, even a dangling link, so nothing is overwritten.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}
