// Renders every registered page in the light and the dark appearance into PNG
// files, over a model filled with sample data.
#include "Screenshots/ScreenshotRegistry.h"

#include "Platform/ApplicationShell.h"
#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Support/FakeApplicationShell.h"
#include "Support/InMemoryKeyValueStore.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

QPalette darkPalette()
{
    // Roles and groups not set below keep what a default QPalette has. The disabled colours come
    // last because setColor without a group writes the colour for all groups and would overwrite
    // them.
    QPalette p;
    const QColor window(36, 37, 41), base(30, 31, 35), text(236, 236, 238), disabled(128, 128, 132);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(52, 53, 58));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

QPalette lightPalette()
{
    // Starts from the palette of the same style that main sets, and changes only the window
    // background and the selection colours.
    QPalette p = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    p.setColor(QPalette::Window, QColor(246, 246, 247));
    p.setColor(QPalette::Highlight, QColor(0, 122, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Five dictations through the real pipeline, a known language and lifetime totals.
void fillSampleData(AppModelFixture &fixture)
{
    // The stored totals are written before startedModel(), so the model finds them when it starts.
    fixture.defaults->setInteger(QStringLiteral("typedCharacterCount"), 48213);
    fixture.defaults->setInteger(QStringLiteral("typedWordCount"), 8127);
    fixture.defaults->setBool(QStringLiteral("showMenuBarIcon"), true);
    AppModel &model = fixture.startedModel();
    const QStringList texts{
        QStringLiteral("Remind me to send the quarterly report to Dana before Friday's review."),
        QStringLiteral("The new onboarding flow feels much smoother; let's ship it to the beta group next week."),
        QStringLiteral("Book a table for four at eight."),
        QStringLiteral("Can you check whether the staging server still has the old certificate installed? It "
                       "expired yesterday and the health checks started failing around noon."),
        QStringLiteral("Thanks, that works for me."),
    };
    for (const QString &text : texts) {
        // The answer has to be scripted before the key is released. Advancing the clock between
        // press and release gives the recording a length of two seconds, and waiting until idle
        // finishes one dictation before the next starts. The seven minutes after it keep the
        // entries apart in time, the last one included, so the newest is not from this very
        // moment.
        fixture.scriptTranscription(text);
        fixture.holdFn();
        fixture.clock->advance(std::chrono::seconds(2));
        fixture.releaseFn();
        fixture.waitUntilIdle();
        fixture.clock->advance(std::chrono::minutes(7));
    }
    (void)model;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin. A value
    // already in the environment wins, so the tool can still be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString outputDirectory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outputDirectory);

    // Locals are destroyed in reverse order: the updater and the storage go before the fixture
    // they are used with, and all of them before the application.
    AppModelFixture fixture;
    fillSampleData(fixture);
    FakeApplicationShell shell;
    InMemoryKeyValueStore sceneStorage;
    AppUpdater updater(*fixture.appUpdateClient, fixture.workspace, true);
    ScreenshotContext context{fixture, updater, shell, sceneStorage};

    int failures = 0;
    // Both palettes are built before the first round starts, so neither depends on the other being
    // set. The appearance name ends up in the file name, as in home-light.png and home-dark.png.
    for (const auto &[appearance, palette] :
         {std::pair{QStringLiteral("light"), lightPalette()}, std::pair{QStringLiteral("dark"), darkPalette()}}) {
        // The palette is set before the pages are made, and each page is built anew for each
        // appearance, so colours chosen during construction match it too.
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
        for (const ScreenshotRegistry::Page &page : ScreenshotRegistry::pages()) {
            // Owned for one round only: the widget is gone before the next page is made, and
            // before the context it was built from.
            std::unique_ptr<QWidget> widget(page.make(context));
            // The widget gets its show events and its layout as usual but no window appears.
            widget->setAttribute(Qt::WA_DontShowOnScreen);
            // The unique_ptr deletes the widget, so a close must not delete it as well.
            widget->setAttribute(Qt::WA_DeleteOnClose, false);
            // A page registered with QSize() is not valid here and keeps the size its builder gave
            // it.
            if (page.size.isValid())
                widget->resize(page.size);
            widget->show();
            // Runs the event loop for a moment, so posted layout requests and short timers are
            // done before the picture is taken.
            QTest::qWait(50);
            QCoreApplication::processEvents();
            const QString file =
                QDir(outputDirectory)
                    .absoluteFilePath(page.name + QLatin1Char('-') + appearance + QStringLiteral(".png"));
            // A file that can't be written is reported and counted, and the run goes on with the
            // other pages. The exit code is 1 if there was at least one failure.
            if (!widget->grab().save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
            widget->hide();
        }
    }
    return failures == 0 ? 0 : 1;
}
