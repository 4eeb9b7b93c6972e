/*
 * Checks the tray icon and its menu without a real desktop shell. Dictations are driven through
 * the fixture by holding and releasing Fn, and the tests watch the symbol and the menu texts
 * follow the model. FakeApplicationShell records its calls in order, which shows how the main
 * window is opened, restored or quit. The last test measures the drawn icon itself.
 */
#include "Views/MenuBarExtra.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Support/FakeApplicationShell.h"
#include "Views/MenuBarView.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

// The items as the menu draws them (mnemonic markers taken out).
QStringList menuTexts(QMenu *menu)
{
    // A separator that carries text, such as a menu section heading, is listed by that text; just
    // a blank one becomes the dashes. Anything after a tab is cut, since Qt shows that part as the
    // shortcut.
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() && action->text().isEmpty()
                      ? QStringLiteral("---")
                      : action->iconText().section(QLatin1Char('\t'), 0, 0));
    return texts;
}

} // namespace

TEST(MenuBarExtraTest, PresenceFollowsTheSettingAndTheSymbolTheRecording)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    FakeApplicationShell shell;
    MenuBarExtra extra(model, shell, [] {});
    EXPECT_FALSE(extra.isPresent());
    EXPECT_EQ(extra.symbolName(), "waveform.mid");

    model.setShowMenuBarIcon(true);
    EXPECT_TRUE(extra.isPresent());
    fixture.holdFn();
    ASSERT_TRUE(model.isRecording());
    EXPECT_EQ(extra.symbolName(), "waveform.badge.microphone");
    // The reply has to be scripted before Fn is released, because the release ends the recording
    // and lets the transcription run.
    fixture.scriptTranscription(QStringLiteral("Done."));
    fixture.releaseFn();
    ASSERT_TRUE(fixture.waitUntilIdle());
    EXPECT_EQ(extra.symbolName(), "waveform.mid");

    model.setShowMenuBarIcon(false);
    EXPECT_FALSE(extra.isPresent());
}

TEST(MenuBarExtraTest, MenuListsRecentTranscriptsAndOpensOrQuits)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    FakeApplicationShell shell;
    int opened = 0;
    // The view is limited to 2 transcripts, so after three dictations \"One.\" is gone and the
    // newest stands first.
    MenuBarView view(
        model, shell, [&] { ++opened; }, 2);
    EXPECT_EQ(menuTexts(view.menu()), (QStringList{"Recent", "No recent dictations", "---", "Open Zorvan", "Quit"}));

    for (const QString &text : {QStringLiteral("One."), QStringLiteral("Two."), QStringLiteral("Salt & pepper.")}) {
        fixture.scriptTranscription(text);
        fixture.holdFn();
        fixture.releaseFn();
        ASSERT_TRUE(fixture.waitUntilIdle());
    }
    EXPECT_EQ(menuTexts(view.menu()), (QStringList{"Recent", "Salt & pepper.", "Two.", "---", "Open Zorvan", "Quit"}));

    // Emptied first, so the text found afterwards can only come from the click.
    fixture.pasteboard->clearContents();
    // Positions count headings and separators: 0 Recent, 1 \"Salt & pepper.\", 2 \"Two.\", 3 the
    // separator, 4 Open Zorvan, 5 Quit.
    view.menu()->actions().at(2)->trigger();
    EXPECT_EQ(fixture.pasteboard->items().value(0).value(0).second, QByteArray("Two."));

    // No main window: opened through the action, then activated.
    view.menu()->actions().at(4)->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shell.calls, (QStringList{"setActivationPolicy:regular", "activate"}));

    // A minimised main window is restored instead of a second one opened.
    shell.calls.clear();
    shell.addWindow(QStringLiteral("main"), true, false, true);
    view.openZorvan();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shell.calls, (QStringList{"setActivationPolicy:regular", "deminiaturize:main",
                                        "makeKeyAndOrderFront:main", "activate"}));

    shell.calls.clear();
    view.menu()->actions().at(5)->trigger();
    EXPECT_EQ(shell.calls, QStringList{"terminate"});
}

// The tray draws pixmaps as they are, on panels light or dark.
TEST(MenuBarExtraTest, TheTrayIconStandsOutOnLightAndDarkPanelsAndShowsTheRecording)
{
    for (int size : {16, 22}) {
        const QImage idle = MenuBarExtra::trayIcon(false).pixmap(size).toImage();
        const QImage recording = MenuBarExtra::trayIcon(true).pixmap(size).toImage();
        EXPECT_NE(idle, recording);
        for (const QImage &icon : {idle, recording}) {
            for (const QColor panel : {QColor(242, 242, 242), QColor(32, 32, 34)}) {
                QImage onPanel(icon.size(), QImage::Format_RGB32);
                onPanel.fill(panel);
                // Drawing over the filled panel blends transparent pixels into its colour, so they
                // end with a distance near 0.
                QPainter(&onPanel).drawImage(0, 0, icon);
                int standingOut = 0;
                for (int y = 0; y < onPanel.height(); ++y)
                    for (int x = 0; x < onPanel.width(); ++x) {
                        const QColor pixel = onPanel.pixelColor(x, y);
                        const int distance = std::abs(pixel.red() - panel.red()) +
                                             std::abs(pixel.green() - panel.green()) +
                                             std::abs(pixel.blue() - panel.blue());
                        // The distance adds up three channels. White on the dark panel gives 223 +
                        // 223 + 221 = 667 and counts; white on the light one gives 13 * 3 = 39 and
                        // does not.
                        standingOut += distance > 120 ? 1 : 0;
                    }
                // Integer division: at size 16 the limit is 256 / 3 = 85, so at least 86 pixels
                // must stand out; at size 22 at least 162.
                EXPECT_GT(standingOut, size * size / 3)
                    << "size " << size << " on panel " << panel.name().toStdString();
            }
        }
    }
}
