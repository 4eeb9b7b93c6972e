#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One Zorvan per user session: a later launch hands a reopen request to the
// running one over a local socket only this user can reach, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char *reopenMessage = "reopen\n";

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Whether a running instance took the reopen request.
    bool forwardToRunningInstance(int timeoutMilliseconds = 1000) const;
    // Starts answering later launches; false when the socket cannot be made.
    bool listen();

    static QString defaultSocketPath();

Q_SIGNALS:
    void reopenRequested();

private:
    QString path;
    QLocalServer *server = nullptr;
};
