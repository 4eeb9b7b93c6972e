#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "E2E/EndToEndSupport.h"
#include "Integration/WaylandStack.h"
#include "Support/WaitUntil.h"

// The GNOME compositor the Wayland stack runs, for tests that run on either.
inline const char *gnomeCompositor()
{
    return qEnvironmentVariable("ZORVAN_WAYLAND_COMPOSITOR") == QLatin1String("gnome-shell") ? "gnome-shell" : "mutter";
}

// A native Wayland GTK 3 window of tests/E2E/dictation_target_window.py, run as its own process.
class WaylandWindow : public ScriptWindow {
public:
    // kind: "entry" (a text entry) or "pastearea" (a focusable area without
    // accessible text that prints what Control+V pastes).
    WaylandWindow(const QString &kind, const QString &title, const QString &text = QString(), bool accessible = true)
        : ScriptWindow(QStringLiteral(ZORVAN_TEST_DATA_DIR "/E2E/dictation_target_window.py"), {kind, title, text},
                       waylandEnvironment(accessible))
    {
    }

    // Shown with keyboard focus.
    bool waitUntilActive() { return waitForLine(QStringLiteral("ready")) && waitForLine(QStringLiteral("active")); }
    QString lastLine(const QString &prefix)
    {
        const QStringList matching = lines().filter(QRegularExpression(QStringLiteral("^") + prefix));
        return matching.isEmpty() ? QString() : matching.last().mid(prefix.size());
    }

private:
    static QProcessEnvironment waylandEnvironment(bool accessible)
    {
        QProcessEnvironment environment = windowEnvironment(accessible);
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return environment;
    }
};

// GNOME's clipboard as another client sees it, read by tests/Desktop/remote_desktop_clipboard.py
// while this process keeps serving what it owns. Nothing when the read did not finish.
inline std::optional<QList<QPair<QString, QByteArray>>> clipboardSeenByAnotherClient()
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZORVAN_TEST_DATA_DIR "/Desktop/remote_desktop_clipboard.py"), QStringLiteral("read")});
    if (!waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 10000)) {
        reader.kill();
        reader.waitForFinished(2000);
        return std::nullopt;
    }
    QList<QPair<QString, QByteArray>> item;
    bool done = false;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (line == "done")
            done = true;
        else if (const qsizetype space = line.indexOf(' '); space > 0)
            item.append({QString::fromUtf8(line.left(space)), QByteArray::fromBase64(line.mid(space + 1))});
    }
    if (!done)
        return std::nullopt;
    return item;
}

// Another client that owns GNOME's clipboard with the given types until destroyed.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const QList<QPair<QString, QByteArray>> &item)
    {
        QStringList arguments{QStringLiteral(ZORVAN_TEST_DATA_DIR "/Desktop/remote_desktop_clipboard.py"),
                              QStringLiteral("own")};
        for (const auto &[type, data] : item)
            arguments << type << QString::fromLatin1(data.toBase64());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        owning = waitUntil([&] { return process.readAllStandardOutput().contains("owned") || owning; }, 10000);
    }
    ~ClipboardOwner()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
    bool owning = false;

private:
    QProcess process;
};
