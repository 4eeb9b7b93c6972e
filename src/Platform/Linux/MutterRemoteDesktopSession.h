#pragma once

#include "Platform/Pasteboard.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <optional>

// A session of mutter's org.gnome.Mutter.RemoteDesktop, the one way on GNOME to
// read and own the clipboard without focus and to press keys without uinput.
// It is opened on a private bus connection when an insertion first needs it and
// closed once that insertion has been idle for a moment. A session that owns
// the clipboard lives on until another client takes it, since only the session
// can serve every type of what it owns; a started one (started for keys, which
// GNOME Shell shows as remote control) always closes after the insertion.
class MutterRemoteDesktopSession : public QObject {
    Q_OBJECT
public:
    static constexpr int idleCloseMs = 1000;

    explicit MutterRemoteDesktopSession(QObject *parent = nullptr);
    ~MutterRemoteDesktopSession() override;

    // Opens the session with its clipboard; false when mutter refuses, with the reason kept.
    bool openClipboard();
    // The selection's types and whether this session owns it (after openClipboard()).
    QStringList selectionTypes() const { return types; }
    bool ownsSelection() const { return isOwner; }
    const Pasteboard::Item &ownedItem() const { return owned; }
    // The current selection's data for a type; nothing when it cannot be read in time.
    std::optional<QByteArray> readSelection(const QString &type);
    // Makes the session the selection's owner serving these types (at least one).
    bool setSelection(const Pasteboard::Item &item);
    // Presses or releases a key given by its evdev code; starts the session first.
    bool notifyKeycode(quint32 evdevCode, bool pressed);

    bool isOpen() const { return !connectionName.isEmpty(); }
    // Why mutter refused the last request, empty when it has not.
    const QString &unavailableReason() const { return reason; }
    void close();

Q_SIGNALS:
    void ownerChanged();

private Q_SLOTS:
    void onSelectionOwnerChanged(const QVariantMap &options);
    void onSelectionTransfer(const QString &mimeType, uint serial);
    void onClosed();

private:
    bool open();
    bool start();
    bool refuse(const QString &message);
    void touch();
    void closeWhenIdle();

    QString connectionName;
    QString sessionPath;
    bool clipboardEnabled = false;
    bool started = false;
    bool ownerKnown = false;
    bool isOwner = false;
    int awaitedOwnerNotices = 0;
    QStringList types;
    Pasteboard::Item owned;
    QString reason;
    QTimer idleTimer;
};
