#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

class QSocketNotifier;

// sway's IPC socket ($SWAYSOCK): requests answered in turn on one connection,
// and the events of a subscription on a second one.
class SwayIpc : public QObject {
    Q_OBJECT
public:
    enum class MessageType : quint32 { runCommand = 0, subscribe = 2, getTree = 4, getInputs = 100 };
    static constexpr quint32 eventFlag = 0x80000000u;
    static constexpr quint32 windowEvent = eventFlag | 3u;
    static constexpr quint32 inputEvent = eventFlag | 21u;

    // An empty path reads $SWAYSOCK.
    explicit SwayIpc(QString socketPath = {}, QObject *parent = nullptr);
    ~SwayIpc() override;

    bool isAvailable() const { return !socketPath.isEmpty(); }
    // The reply's JSON, or nothing when sway cannot be reached or answers out of turn.
    std::optional<QJsonDocument> request(MessageType type, const QByteArray &payload = {});
    // Whether every command of a run_command reply succeeded.
    bool runCommand(const QString &command);
    // Subscribes to event names ("window", "input"); eventReceived delivers them.
    bool subscribeEvents(const QStringList &events);

Q_SIGNALS:
    void eventReceived(quint32 type, const QJsonObject &event);

private:
    void readEvents();

    QString socketPath;
    int commandSocket = -1;
    int eventSocket = -1;
    QSocketNotifier *eventNotifier = nullptr;
    QByteArray eventBuffer;
};
