#include "Support/PrivateFolder.h"

#include <QDir>

namespace {

QString sessionRuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? QDir::cleanPath(runtime) : QString();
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
