/*
 * Runs AtspiAccessibility against a real window in another process. SetUp starts a Python script
 * that shows a text entry, waits for its first output and activates the window with xdotool; the
 * tests then find the entry through focusedElement and read it, write it or freeze its process.
 * Without an X display or an accessibility bus the tests are skipped. TearDown ends the process,
 * even if a test left it stopped.
 */
#include "Platform/Linux/AtspiAccessibility.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <signal.h>

#include "Support/WaitUntil.h"

namespace {

class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display; run inside scripts/with-test-stack.sh";
        if (!accessibility.isProcessTrusted(true))
            GTEST_SKIP() << "the accessibility bus could not be started";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // NO_AT_BRIDGE would keep the window off the accessibility bus, and a Qt platform chosen
        // for the test process must not pass to the child either.
        env.remove("NO_AT_BRIDGE");
        env.remove("QT_QPA_PLATFORM");
        window.setProcessEnvironment(env);
        window.start("/usr/bin/python3", {QStringLiteral(ZORVAN_TEST_DATA_DIR "/Integration/a11y_entry_window.py"),
                                          title, QString::fromUtf8("Dictate here \xF0\x9F\x98\x80 ")});
        ASSERT_TRUE(window.waitForReadyRead(10000)) << window.readAllStandardError().toStdString();
        QProcess activate;
        // With --sync xdotool waits until the window exists and then until it is active. The
        // anchors demand the exact title. The tests ask for the focused element, so the window has
        // to be active first.
        activate.start("xdotool", {"search", "--sync", "--name", "^" + title + "$", "windowactivate", "--sync"});
        ASSERT_TRUE(activate.waitForFinished(10000));
        ASSERT_EQ(activate.exitCode(), 0) << activate.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        // A stopped process does not act on SIGTERM until it is continued, so without SIGCONT the
        // wait would run its full 5 seconds. The state check covers a skipped SetUp, where no
        // window was started.
        if (window.state() != QProcess::NotRunning) {
            ::kill(pid_t(window.processId()), SIGCONT);
            window.terminate();
            window.waitForFinished(5000);
        }
    }

    // Focus may reach the accessibility tree some time after the window is activated, so the
    // lookup is repeated every 100 ms for up to 5 seconds. Returns nullptr when the time runs out;
    // callers assert on the result.
    Accessibility::ElementPtr focusedElement()
    {
        auto application = accessibility.applicationElement(window.processId());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            auto result = accessibility.copyAttributeValue(application, "AXFocusedUIElement");
            if (result.status == Accessibility::success)
                return std::get<Accessibility::ElementPtr>(result.value);
            QTest::qWait(100);
        }
        return nullptr;
    }

    AtspiAccessibility accessibility;
    QProcess window;
    const QString title = QStringLiteral("Zorvan accessibility test");
};

TEST_F(AtspiAccessibilityTest, ReadsAndWritesTheFocusedEntry)
{
    auto entry = focusedElement();
    ASSERT_TRUE(entry);

    // Must equal the text SetUp passes to the script. It has 13 units up to the emoji, 2 for the
    // emoji and 1 for the last space, so the caret is expected at {16, 0}.
    const QString text = QString::fromUtf8("Dictate here \xF0\x9F\x98\x80 ");
    auto value = accessibility.copyAttributeValue(entry, "AXValue");
    EXPECT_EQ(value.status, Accessibility::success);
    EXPECT_EQ(std::get<QString>(value.value), text);
    // The caret at the end, in UTF-16 units: the emoji counts two.
    auto selection = accessibility.copyAttributeValue(entry, "AXSelectedTextRange");
    EXPECT_EQ(selection.status, Accessibility::success);
    EXPECT_EQ(std::get<Accessibility::TextRange>(selection.value), (Accessibility::TextRange{text.size(), 0}));

    for (const char *attribute : {"AXValue", "AXSelectedTextRange"}) {
        auto settable = accessibility.isAttributeSettable(entry, attribute);
        EXPECT_EQ(settable.status, Accessibility::success) << attribute;
        EXPECT_TRUE(settable.settable) << attribute;
    }
    // An attribute without support has its own status, distinct from a failed call or a missing
    // value.
    EXPECT_EQ(accessibility.copyAttributeValue(entry, "AXRole").status, Accessibility::attributeUnsupported);

    const QString written = QString::fromUtf8("\xF0\x9F\x98\x80 typed text");
    ASSERT_EQ(accessibility.setAttributeValue(entry, "AXValue", written), Accessibility::success);
    EXPECT_EQ(std::get<QString>(accessibility.copyAttributeValue(entry, "AXValue").value), written);

    const Accessibility::TextRange caret{3, 0}; // after the emoji and the space
    ASSERT_EQ(accessibility.setAttributeValue(entry, "AXSelectedTextRange", caret), Accessibility::success);
    EXPECT_EQ(std::get<Accessibility::TextRange>(accessibility.copyAttributeValue(entry, "AXSelectedTextRange").value),
              caret);
    // Start and length: units 0 and 1 are the emoji, 2 is the space, and 3 to 7 are "typed".
    const Accessibility::TextRange word{3, 5};
    ASSERT_EQ(accessibility.setAttributeValue(entry, "AXSelectedTextRange", word), Accessibility::success);
    EXPECT_EQ(std::get<Accessibility::TextRange>(accessibility.copyAttributeValue(entry, "AXSelectedTextRange").value),
              word);
}

TEST_F(AtspiAccessibilityTest, AStoppedApplicationHoldsNoCallerLongAndAnswersAgainOnceResumed)
{
    // Fetched before the stop, because finding the element needs answers from the application.
    auto entry = focusedElement();
    ASSERT_TRUE(entry);
    // A stopped process keeps its connections open, so calls to it get no answer instead of a
    // quick error.
    ASSERT_EQ(::kill(pid_t(window.processId()), SIGSTOP), 0);

    // From the main thread: one call waits out the limit, the next ones
    // fail at once while that call is still stuck.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(accessibility.copyAttributeValue(entry, "AXValue").status, Accessibility::failure);
    // The 10 ms below and 100 ms above the limit leave room for timer and scheduling inaccuracy.
    EXPECT_GE(timer.elapsed(), AtspiAccessibility::defaultCallTimeLimit.count() - 10);
    EXPECT_LT(timer.elapsed(), AtspiAccessibility::defaultCallTimeLimit.count() + 100);
    timer.restart();
    EXPECT_EQ(accessibility.isAttributeSettable(entry, "AXValue").status, Accessibility::failure);
    EXPECT_EQ(accessibility.setAttributeValue(entry, "AXValue", QStringLiteral("x")), Accessibility::failure);
    EXPECT_LT(timer.elapsed(), 50);

    // Off the main thread: the caller resumes after the time limit and the
    // event loop runs meanwhile.
    bool ticked = false;
    // Fires only if the event loop runs during the wait below, and 50 ms falls well within its 200
    // ms limit.
    QTimer::singleShot(50, [&] { ticked = true; });
    timer.restart();
    // The result is false when the time limit passes before the work has returned.
    const bool finished = QCoro::waitFor(accessibility.runOffMainThread(
        [&] { accessibility.copyAttributeValue(entry, "AXValue"); }, std::chrono::milliseconds(200)));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(ticked);
    EXPECT_LT(timer.elapsed(), 400);

    ASSERT_EQ(::kill(pid_t(window.processId()), SIGCONT), 0);
    // Polled, since the resumed process and the calls still stuck need a moment before an answer
    // succeeds.
    EXPECT_TRUE(waitUntil(
        [&] { return accessibility.copyAttributeValue(entry, "AXValue").status == Accessibility::success; }, 5000));
}

TEST_F(AtspiAccessibilityTest, AProcessWithoutAccessibleWindowsHasNoFocusedElement)
{
    // The test process itself serves as an application without accessible windows. It still gets
    // an element; only the lookup of the focus reports noValue, not failure.
    auto nobody = accessibility.applicationElement(QCoreApplication::applicationPid());
    EXPECT_EQ(accessibility.copyAttributeValue(nobody, "AXFocusedUIElement").status, Accessibility::noValue);
    EXPECT_FALSE(accessibility.isAttributeSettable(nobody, "AXValue").settable);
}

} // namespace
