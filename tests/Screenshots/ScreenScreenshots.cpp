// The Settings and Dictionary pages, the onboarding sheet and the API-key help
// sheet, each over a model of its own so the states shown do not leak into
// other pictures.
#include "Screenshots/ScreenshotRegistry.h"

#include "App/MainWindow.h"
#include "Platform/KeyValueStore.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Views/ContentView.h"
#include "Views/OnboardingSheetView.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/SettingsView.h"
#include "Views/ToggleSwitch.h"

#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

// A frame that owns the model its page is drawn from, and lets the page go first.
class OwnedModelPage : public QWidget {
public:
    // Runs prepare before a page exists. Each prepare in this file calls makeModel() as its last
    // setup or just before using the model, so model() can be asked for as soon as the frame is
    // built.
    explicit OwnedModelPage(std::function<void(AppModelFixture &)> prepare)
        : fixture(std::make_unique<AppModelFixture>())
    {
        prepare(*fixture);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // QWidget deletes its children only after the members of this class are gone, which would
    // leave the page alive over a destroyed model. Deleting the direct children here, while
    // fixture still exists, keeps the order right.
    ~OwnedModelPage() override { qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly)); }

    AppModel &model() { return fixture->model(); }
    void setPage(QWidget *page)
    {
        // Qt::Widget replaces the page's window flags, so a main window or a sheet becomes an
        // ordinary child and is drawn as part of the frame.
        page->setParent(this, Qt::Widget);
        layout()->addWidget(page);
    }

private:
    std::unique_ptr<AppModelFixture> fixture;
};

void firstLaunch(AppModelFixture &fixture)
{
    // The doubles are set before makeModel(), so the model finds no key, an unasked microphone and
    // no accessibility trust from its start.
    fixture.secrets->items.clear();
    fixture.microphone->status = MicrophoneAuthorization::Status::notDetermined;
    fixture.accessibility->trusted = false;
    fixture.makeModel();
}

void everythingMissing(AppModelFixture &fixture)
{
    fixture.secrets->items.clear();
    fixture.microphone->status = MicrophoneAuthorization::Status::denied;
    fixture.accessibility->trusted = false;
    fixture.keyboard.refusesGlobalMonitor = true;
    // Polishing and a translation language are switched on as well, so the picture also shows
    // these parts of the page in use.
    fixture.defaults->setBool(QStringLiteral("shouldPolishTranscript"), true);
    fixture.defaults->setString(QStringLiteral("translationLanguageCode"), QStringLiteral("de"));
    // The keyboard double refuses the monitor, so starting the services leaves the model with a
    // trigger registration error for the page to show.
    fixture.makeModel().startAppServices();
}

void sampleDictionary(AppModelFixture &fixture)
{
    AppModel &model = fixture.makeModel();
    // Two kinds of entry: the first two are a word alone, with no replacement, and the last two
    // map a spoken form to its written one, such as "cube ctl" to "kubectl".
    model.addCustomDictionaryEntry(QStringLiteral("Zorvan"), std::nullopt, false);
    model.addCustomDictionaryEntry(QStringLiteral("dana.reyes@example.com"), std::nullopt, false);
    model.addCustomDictionaryEntry(QStringLiteral("jay see"), QStringLiteral("JC"), true);
    model.addCustomDictionaryEntry(QStringLiteral("cube ctl"), QStringLiteral("kubectl"), true);
}

QWidget *mainWindowPage(ScreenshotContext &context, const QString &section,
                        std::function<void(AppModelFixture &)> prepare)
{
    auto *frame = new OwnedModelPage(std::move(prepare));
    // The scene storage is shared by the pages of a run, so each builder writes its own section,
    // and does so before the window that is to open on it is constructed.
    context.sceneStorage.setString(QString::fromLatin1(ContentView::selectionKey), section);
    frame->setPage(new MainWindow(frame->model(), context.appUpdater, context.sceneStorage, [] {}));
    return frame;
}

QWidget *settingsWithEverythingMissing(ScreenshotContext &)
{
    auto *frame = new OwnedModelPage(everythingMissing);
    auto *page = new SettingsView(frame->model());
    frame->setPage(page);
    return frame;
}

QWidget *onboardingSheet(std::function<void(AppModelFixture &)> prepare)
{
    auto *frame = new OwnedModelPage(std::move(prepare));
    auto *sheet = new OnboardingSheetView(frame->model());
    frame->setPage(sheet);
    // The sheets are registered with an empty QSize(), which the tool does not apply, so the frame
    // has to take the sheet's size here.
    frame->resize(OnboardingSheetView::sheetWidth, sheet->height());
    return frame;
}

QWidget *helpSheet(ScreenshotContext &)
{
    auto *frame = new OwnedModelPage([](AppModelFixture &fixture) { fixture.makeModel(); });
    auto *sheet = new OpenAIKeyHelpSheet;
    frame->setPage(sheet);
    frame->resize(sheet->size());
    return frame;
}

// The constructor adds the pages during static initialization, before main walks the list. pages()
// creates its vector on first use, so it does not matter which file of pages is initialized first.
const ScreenshotRegistry::Registration screenPages({
    {QStringLiteral("settings"), QSize(980, 1300),
     [](ScreenshotContext &c) {
         return mainWindowPage(c, QStringLiteral("settings"), [](AppModelFixture &f) { f.makeModel(); });
     }},
    {QStringLiteral("settings-attention"), QSize(760, 1560), settingsWithEverythingMissing},
    {QStringLiteral("dictionary"), QSize(980, 760),
     [](ScreenshotContext &c) { return mainWindowPage(c, QStringLiteral("dictionary"), sampleDictionary); }},
    {QStringLiteral("dictionary-empty"), QSize(980, 560),
     [](ScreenshotContext &c) {
         return mainWindowPage(c, QStringLiteral("dictionary"), [](AppModelFixture &f) { f.makeModel(); });
     }},
    {QStringLiteral("onboarding"), QSize(), [](ScreenshotContext &) { return onboardingSheet(firstLaunch); }},
    {QStringLiteral("onboarding-attention"), QSize(),
     [](ScreenshotContext &) {
         // Only the microphone and the keyboard monitor fail here. The secrets and the
         // accessibility trust keep the fixture's defaults, unlike in firstLaunch.
         return onboardingSheet([](AppModelFixture &fixture) {
             fixture.microphone->status = MicrophoneAuthorization::Status::denied;
             fixture.keyboard.refusesGlobalMonitor = true;
             fixture.makeModel().startAppServices();
         });
     }},
    {QStringLiteral("api-key-help"), QSize(), helpSheet},
});

} // namespace
