#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// One Zorvan per user: the first launch holds a lock file for the life of the
// process and answers later launches on a local socket; a later launch hands
// it a reopen request and exits. Both live in a folder only this user can
// create things in, and a socket that is not ours is never talked to.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char *reopenMessage = "reopen\n";

    enum class Claim {
        // This process is the one instance and listens for reopen requests.
        running,
        // The running instance took the reopen request; this process should exit.
        handedOver,
        // Neither: errorString() says why.
        failed,
    };

    explicit SingleInstance(QString directory = defaultDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Waits at most `timeoutMilliseconds` for an instance that is starting up
    // to answer.
    Claim claim(int timeoutMilliseconds = 10000);
    const QString &errorString() const { return m_errorString; }

    // This user's runtime directory.
    static QString defaultDirectory();
    QString socketPath() const;
    QString lockFilePath() const;

Q_SIGNALS:
    void reopenRequested();

private:
    bool forwardToRunningInstance(int timeoutMilliseconds) const;
    void listen();

    QString m_directory;
    QString m_errorString;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
