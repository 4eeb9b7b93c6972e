/*
 * Runs whole dictations on Plasma, one into an accessible entry and one by paste, with the steps
 * taken from DesktopDictationTest. Before any test the suite writes a .desktop entry for this
 * binary, since the window list and fake input depend on KWin's grant. Each SetUp then confirms
 * that the platform chose the KDE adapters. The clipboard is filled and read with wl-copy and
 * wl-paste, so the selection is judged from outside this process.
 */
#include "Desktop/DesktopDictation.h"
#include "Platform/Linux/DataControlPasteboard.h"
#include "Platform/Linux/KdeWindowManagementWorkspace.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QByteArray wlPaste(const QString &type = QStringLiteral("text/plain"))
{
    return runTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), type}).output;
}

class KdeDictationTest : public DesktopDictationTest {
protected:
    // Runs once for the suite, so the entry is in place before the first platform object connects
    // to KWin.
    static void SetUpTestSuite()
    {
        // This function hides the one in the base class, so the base's preparation must be called
        // by name.
        DesktopDictationTest::SetUpTestSuite();
        // KWin's window list and fake input for this binary, as the installed entry grants them to Zorvan.
        const QString applications = QDir::home().filePath(QStringLiteral(".local/share/applications"));
        QDir().mkpath(applications);
        QFile entry(QDir(applications).filePath(QStringLiteral("zorvan-kde-dictation-tests.desktop")));
        // The file is opened only when KWin can be tested, and it is flushed and closed when it
        // goes out of scope.
        if (!waylandStackUnavailable("kwin") && entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
            entry.write("[Desktop Entry]\nType=Application\nName=Zorvan test\nExec=" +
                        QCoreApplication::applicationFilePath().toUtf8() +
                        "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n");
    }

    void SetUp() override
    {
        ZORVAN_REQUIRE_COMPOSITOR("kwin");
        ASSERT_TRUE(hasTools({"wl-copy", "wl-paste"}));
        setUpPlatform();
        if (HasFatalFailure())
            return;
        const auto workspace = std::dynamic_pointer_cast<KdeWindowManagementWorkspace>(platform.workspace);
        // The right type is not enough: isAvailable() fails if the grant did not take effect.
        ASSERT_TRUE(workspace && workspace->isAvailable());
        ASSERT_TRUE(std::dynamic_pointer_cast<DataControlPasteboard>(platform.pasteboard));
    }
};

TEST_F(KdeDictationTest, HeldFnTypesIntoANativeWaylandEntryThroughAccessibility)
{
    dictateIntoAnAccessibleEntry([] { return wlPaste(); });
}

TEST_F(KdeDictationTest, AWindowWithoutAccessibleTextGetsAPasteAndTheClipboardComesBack)
{
    // Otherwise the transcript could remain on the clipboard and the restoration could not be told
    // from a failure.
    model->setAutoCopyTranscript(false);
    ASSERT_EQ(runTool(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("text/html"),
                                                  QStringLiteral("<i>what the user copied</i>")})
                  .exitCode,
              0);
    // Dictating before the HTML has arrived would snapshot whatever was there earlier.
    ASSERT_TRUE(waitUntil([] { return wlPaste(QStringLiteral("text/html")) == "<i>what the user copied</i>"; }));
    WaylandWindow target(QStringLiteral("pastearea"), QStringLiteral("Zorvan KDE paste target"));
    QString name;
    ASSERT_TRUE(inFront(target, name));

    ASSERT_TRUE(dictate());

    EXPECT_EQ(model->statusMessage(), QStringLiteral("Transcript inserted into ") + name + QStringLiteral("."));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("pasted:") + transcript)) << target.lines().join('\n').toStdString();
    // Polled, because the clipboard may be put back a little after the status message appears.
    EXPECT_TRUE(waitUntil([] { return wlPaste(QStringLiteral("text/html")) == "<i>what the user copied</i>"; }, 3000));
}

} // namespace
