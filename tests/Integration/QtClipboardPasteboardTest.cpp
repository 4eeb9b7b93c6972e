#include "Platform/Linux/QtClipboardPasteboard.h"
#include "E2E/EndToEndSupport.h"
#include "Integration/ChildTestRun.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char *childVariable = "ZORVAN_CLIPBOARD_CHILD";

// Runs a tool against the X clipboard while this process keeps serving it.
QByteArray xclip(const QStringList &arguments)
{
    QProcess process;
    process.start("xclip", arguments);
    for (int i = 0; i < 100 && process.state() != QProcess::NotRunning; ++i)
        QTest::qWait(20);
    return process.readAllStandardOutput();
}

Pasteboard::Item formatsOf(const QList<Pasteboard::Item> &items, const QStringList &types)
{
    Pasteboard::Item picked;
    for (const auto &entry : items.value(0)) {
        if (types.contains(entry.first))
            picked.append(entry);
    }
    return picked;
}

// On the X display itself, so other clients see what is written.
TEST(ClipboardChild, DISABLED_OnX11)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "run by QtClipboardPasteboard.WorksOnTheXClipboard";
    QtClipboardPasteboard pasteboard;

    // Two items: one clipboard item with the first item's data for a shared type.
    const QList<Pasteboard::Item> written = {
        {{"text/plain", "hello"}, {"text/html", "<b>hello</b>"}},
        {{"text/plain", "ignored"}, {"application/x-zorvan-test", "extra"}},
    };
    ASSERT_TRUE(pasteboard.writeItems(written));
    const QList<Pasteboard::Item> read = pasteboard.items();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(formatsOf(read, {"text/plain", "text/html", "application/x-zorvan-test"}),
              (Pasteboard::Item{
                  {"text/plain", "hello"}, {"text/html", "<b>hello</b>"}, {"application/x-zorvan-test", "extra"}}));
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "text/html"}), "<b>hello</b>");
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "application/x-zorvan-test"}), "extra");

    ASSERT_TRUE(pasteboard.writeString("transcript"));
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}), "transcript");
    EXPECT_EQ(formatsOf(pasteboard.items(), {"text/plain"}), (Pasteboard::Item{{"text/plain", "transcript"}}));

    // Another application's clipboard.
    QProcess owner;
    owner.start("xclip", {"-quiet", "-selection", "clipboard", "-t", "text/html"});
    owner.write("<i>theirs</i>");
    owner.closeWriteChannel();
    QList<Pasteboard::Item> theirs;
    for (int i = 0; i < 100 && formatsOf(theirs, {"text/html"}).isEmpty(); ++i) {
        QTest::qWait(20);
        theirs = pasteboard.items();
    }
    EXPECT_EQ(formatsOf(theirs, {"text/html"}), (Pasteboard::Item{{"text/html", "<i>theirs</i>"}}));
    owner.kill();
    owner.waitForFinished();

    ASSERT_TRUE(pasteboard.writeString("x"));
    pasteboard.clearContents();
    EXPECT_TRUE(pasteboard.items().isEmpty());
}

TEST(ClipboardChild, DISABLED_PrimaryForTargetsThatPasteIt)
{
    if (qEnvironmentVariableIsEmpty(childVariable))
        GTEST_SKIP() << "run by QtClipboardPasteboard.TakesAndGivesBackPrimaryForTargetsThatPasteIt";
    bool targetReadsPrimary = false;
    QtClipboardPasteboard pasteboard([&] { return targetReadsPrimary; });
    ASSERT_TRUE(ownSelectionElsewhere("primary", "selected"));

    // A target that pastes CLIPBOARD leaves PRIMARY alone.
    ASSERT_TRUE(pasteboard.writeString("transcript"));
    pasteboard.clearContents();
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "selected");

    // A paste that finds its target reads PRIMARY after all puts the
    // clipboard's text there, given back the same way; with nothing on the
    // clipboard PRIMARY stays as it is.
    ASSERT_TRUE(pasteboard.writeString("transcript"));
    ASSERT_TRUE(pasteboard.copyClipboardTextToPrimary());
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "transcript");
    pasteboard.clearContents();
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "selected");
    EXPECT_FALSE(pasteboard.copyClipboardTextToPrimary());
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "selected");

    targetReadsPrimary = true;
    ASSERT_TRUE(pasteboard.writeString("transcript"));
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "transcript");
    EXPECT_EQ(xclip({"-o", "-selection", "clipboard"}), "transcript");
    pasteboard.clearContents();
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "selected");

    // A selection made by someone else meanwhile is not overwritten.
    ASSERT_TRUE(pasteboard.writeString("transcript"));
    ASSERT_TRUE(ownSelectionElsewhere("primary", "newer"));
    pasteboard.clearContents();
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "newer");

    // Nothing selected before: nothing selected after.
    QGuiApplication::clipboard()->setText("mine", QClipboard::Selection);
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    ASSERT_EQ(xclip({"-o", "-selection", "primary"}), "");
    ASSERT_TRUE(pasteboard.writeString("transcript"));
    pasteboard.clearContents();
    EXPECT_EQ(xclip({"-o", "-selection", "primary"}), "");
}

// Runs a child test on the xcb platform, where the X selections are reached.
void runOnX11(const QString &childTest)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString out = runChildTest(childTest, env, childVariable);
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(QtClipboardPasteboard, WorksOnTheXClipboard)
{
    runOnX11("ClipboardChild.DISABLED_OnX11");
}

TEST(QtClipboardPasteboard, TakesAndGivesBackPrimaryForTargetsThatPasteIt)
{
    runOnX11("ClipboardChild.DISABLED_PrimaryForTargetsThatPasteIt");
}

} // namespace
