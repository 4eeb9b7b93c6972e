#include "App/SingleInstance.h"

#include "Platform/Linux/PosixPrivateFiles.h"
#include "Platform/PlatformError.h"
#include "Support/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

SingleInstance::SingleInstance(QString directory, QObject *parent) : QObject(parent), m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory()
{
    return PrivateFolder::userRuntimeDirectory();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).absoluteFilePath(QStringLiteral("zorvan.socket"));
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_directory).absoluteFilePath(QStringLiteral("zorvan.lock"));
}

SingleInstance::Claim SingleInstance::claim(int timeoutMilliseconds)
{
    // The session's runtime directory is private already; a folder of our own
    // is made so, and one someone else made is refused.
    if (!PrivateFolder::hasSessionRuntimeDirectory() || m_directory != PrivateFolder::userRuntimeDirectory()) {
        try {
            PosixPrivateFiles().ensureFolder(m_directory);
        } catch (const PlatformError &error) {
            m_errorString = error.message();
            return Claim::failed;
        }
    }

    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Stale only when its process is gone, however old.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(timeoutMilliseconds);
    for (;;) {
        if (m_lock->tryLock(0)) {
            listen();
            return Claim::running;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_errorString = QStringLiteral("Couldn't create the lock file ") + lockFilePath() + QStringLiteral(".");
            return Claim::failed;
        }
        // The holder may still be starting and not listen yet.
        if (forwardToRunningInstance(250))
            return Claim::handedOver;
        if (deadline.hasExpired()) {
            m_errorString = QStringLiteral("Zorvan is already running but doesn't answer.");
            return Claim::failed;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::forwardToRunningInstance(int timeoutMilliseconds) const
{
    // Only a socket this user made carries our requests.
    struct stat info {};
    const QString path = socketPath();
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(reopenMessage);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    // Holding the lock, whatever socket is there is a leftover of ours.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket this instance still runs; later launches give up.
    if (!m_server->listen(socketPath()))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto readRequest = [this, socket] {
                // Only the one request is understood; anything else is dropped.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == QByteArray(reopenMessage))
                    Q_EMIT reopenRequested();
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, readRequest);
            // The request may have arrived before the connection was taken.
            readRequest();
        }
    });
}
