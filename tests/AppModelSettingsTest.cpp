/*
 * Checks how AppModel reads, normalises, saves and reports its settings, plus a few queries on
 * languages, versions and updates. Some tests put the model over a real JSON file, to see how
 * often the disk is touched and what happens when it is full; the others use the fixture's
 * in-memory store and look at its values directly. Stored values go in before the model is built,
 * since launching is what reads and rewrites them. After that the tests call setters and compare
 * three things: the model's value, the stored value and the signals sent.
 */
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Support/AppModelFixture.h"
#include "Support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The model over the fixture's doubles but the real settings file.
std::unique_ptr<AppModel> modelOverSettingsFile(AppModelFixture &f, std::shared_ptr<KeyValueStore> store)
{
    // The members are filled by position, so this list has to follow the order in which
    // Environment declares them. The store is the only part that differs from the fixture's own
    // doubles.
    AppModel::Environment environment{std::move(store), f.workspace,    f.accessibility, f.microphone,
                                      f.pasteboard,     f.inputSources, f.clock,         f.privacyHelpPage};
    return std::make_unique<AppModel>(f.audioRecorder, f.openAIClient, f.keychainStore, f.monitor,
                                      f.textInsertionService, f.languageDetector, f.appUpdateClient, environment);
}

// Counts the times a file in a folder is written or replaced.
class FileWrites {
public:
    // The descriptor is non-blocking so that count() can drain the queue and return, instead of
    // waiting for an event that may never come.
    FileWrites(const QString &folder, QString name)
        : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name))
    {
        // The folder is watched, not the file, because a file replaced by a rename is a new inode
        // and a watch on the old one would miss it. The folder must already exist. A rename into
        // place gives one event for the name, while creating and closing the file directly would
        // give two, so a count of 1 also tells how the file was written.
        inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    // Closing the inotify descriptor also drops its watch.
    ~FileWrites() { ::close(m_descriptor); }
    // Drains the events queued since the last call and adds the matching ones to a running total.
    // The result therefore covers the whole life of the object, and callers subtract an earlier
    // count to measure one step.
    int count()
    {
        // The bytes are read through an inotify_event pointer, so the buffer needs that type's
        // alignment. The kernel hands over whole events only, and 4096 bytes hold several even
        // with long names.
        alignas(inotify_event) char buffer[4096];
        // With nothing left to read, the non-blocking read returns -1 and the loop ends.
        for (ssize_t length; (length = ::read(m_descriptor, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // Events about the folder itself carry no name and have a len of 0. Other names,
                // such as that of a temporary file before its rename, are passed over.
                if (event->len > 0 && QFile::decodeName(event->name) == m_name)
                    ++m_count;
                // Events vary in size: len counts the name with its zero padding, so header plus
                // len lands exactly on the next event.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_descriptor;
    QString m_name;
    int m_count = 0;
};

// Launches three times over one file and measures the writes of each launch: one for a missing
// file, one for a file with several odd values, none for a file already in normal form.
TEST(AppModelSettingsTest, ALaunchWritesTheSettingsFileAtMostOnce)
{
    AppModelFixture f;
    const QString folder = f.temporaryDirectory.filePath(QStringLiteral("config/zorvan"));
    const QString file = folder + QStringLiteral("/defaults.json");
    // The folder has to be there before FileWrites can watch it, and the watch has to be there
    // before the first launch writes.
    QDir().mkpath(folder);
    FileWrites writes(folder, QStringLiteral("defaults.json"));

    // A first launch, then one with values to normalise, then one with nothing to change.
    modelOverSettingsFile(f, std::make_shared<JsonFileKeyValueStore>(file));
    // A first launch stores several defaults, yet they must reach the disk together as a single
    // write.
    EXPECT_EQ(writes.count(), 1);
    {
        // This store lives in its own block so that it is gone before the next launch opens the
        // same file.
        JsonFileKeyValueStore odd(file);
        odd.setString(QStringLiteral("transcriptionMode"), QStringLiteral("MoreAccurate"));
        odd.setString(QStringLiteral("translationLanguageCode"), QStringLiteral(" DE "));
        odd.setString(QStringLiteral("polishPrompt"), QStringLiteral(" "));
        // A missing key is one more thing for the launch to write, on top of the three values to
        // normalise.
        odd.remove(QStringLiteral("autoCopyTranscript"));
    }
    // Taken after the block, so the writes made while planting the odd values don't count against
    // the launch.
    const int before = writes.count();
    modelOverSettingsFile(f, std::make_shared<JsonFileKeyValueStore>(file));
    EXPECT_EQ(writes.count() - before, 1);
    // A fresh store reads the file again, which shows that the normalised code reached the disk
    // and not just the model's memory.
    EXPECT_EQ(JsonFileKeyValueStore(file).stringValue(QStringLiteral("translationLanguageCode")), QStringLiteral("de"));
    const int settled = writes.count();
    modelOverSettingsFile(f, std::make_shared<JsonFileKeyValueStore>(file));
    EXPECT_EQ(writes.count(), settled) << "nothing changed, nothing written";
}

// Saves once while there is room, fills the disk, then checks that a failed save leaves the old
// file whole, keeps the new values in memory and tells the user once.
TEST(AppModelSettingsTest, SettingsThatCannotBeSavedAreToldInTheErrorText)
{
    AppModelFixture f;
    const QString folder = f.temporaryDirectory.filePath(QStringLiteral("config/zorvan"));
    const QString file = folder + QStringLiteral("/defaults.json");
    FullDisk disk(folder, 200);
    // This launch writes the defaults while space remains. The next launch then finds nothing to
    // change, and so has no save that could fail.
    modelOverSettingsFile(f, std::make_shared<JsonFileKeyValueStore>(file));
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray old = settings.readAll();
    settings.close();
    disk.fill();

    auto model = modelOverSettingsFile(f, std::make_shared<JsonFileKeyValueStore>(file));
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "nothing to save yet";
    QSignalSpy errors(model.get(), &AppModel::errorMessageChanged);
    // The prompt adds 300 characters to the stored settings, so the new contents can't fit in the
    // space of the old ones.
    model->setPolishPrompt(QString(300, QLatin1Char('p')));
    model->setShowMenuBarIcon(true);
    // The system's reason depends on how FullDisk imposes its limit: the first text is the one for
    // ENOSPC, the second the one for EFBIG.
    const QString reason =
        disk.isTmpfs() ? QStringLiteral("No space left on device") : QStringLiteral("File too large");
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Couldn't save the settings (") + reason +
                                         QStringLiteral("). Changes will be lost when Zorvan quits."));
    // Both setters fail to save, but the second failure gives the same text, so the signal is sent
    // only once.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(model->showMenuBarIcon());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // Byte for byte the contents from before the disk was filled: a failed save must not truncate
    // or half-write the file.
    EXPECT_EQ(settings.readAll(), old);
}

// Compares two ways of clearing a list that is already empty: the dictionary leaves an error on
// show, while the transcript takes it away.
TEST(AppModelSettingsTest, ClearingEmptyListsAndTheErrorText)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    const auto showAnError = [&] {
        // A key with a line break inside makes saveAPIKey() set an error text. The draft is
        // emptied afterwards so that only the error remains from this step.
        model.setApiKeyDraft(QStringLiteral("sk-a\nb"));
        model.saveAPIKey();
        model.setApiKeyDraft(QString());
        // A failed ASSERT leaves the lambda only, not the test around it.
        ASSERT_TRUE(model.errorMessage().has_value());
    };
    showAnError();
    const auto error = model.errorMessage();
    model.clearCustomDictionary();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Dictionary is already empty."));
    EXPECT_EQ(model.errorMessage(), error);

    ASSERT_TRUE(model.recentTranscripts().isEmpty());
    // Clearing does its work on the texts even with no transcripts: both the error and the status
    // message left by the dictionary go.
    model.clearTranscript();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.statusMessage(), QString());
}

// Starts from an empty store. Defaults with a real value are written out, while an empty prompt
// and an empty language code are stored as no key at all.
TEST(AppModelSettingsTest, FirstLaunchWritesTheDefaults)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    EXPECT_FALSE(model.shouldPolishTranscript());
    EXPECT_EQ(model.polishPrompt(), QString());
    EXPECT_EQ(model.transcriptionMode(), TranscriptionMode::fast);
    EXPECT_TRUE(model.autoCopyTranscript());
    EXPECT_FALSE(model.showMenuBarIcon());
    EXPECT_EQ(model.translationLanguageCode(), QString());
    EXPECT_EQ(model.triggerDisplay(), QStringLiteral("Fn"));

    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("shouldPolishTranscript")), false);
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("fast"));
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("autoCopyTranscript")), true);
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("showMenuBarIcon")), false);
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("translationLanguageCode")));
}

TEST(AppModelSettingsTest, OddStoredValuesAreReadAndRewrittenInNormalForm)
{
    AppModelFixture f;
    // These go straight into the map, past the typed setters, because some of them have a type or
    // form the model would not write itself.
    f.defaults->values.insert(QStringLiteral("shouldPolishTranscript"), QStringLiteral("true"));
    f.defaults->values.insert(QStringLiteral("polishPrompt"), QStringLiteral(" \n "));
    f.defaults->values.insert(QStringLiteral("transcriptionMode"), QStringLiteral("MoreAccurate"));
    f.defaults->values.insert(QStringLiteral("translationLanguageCode"), QStringLiteral(" DE "));
    f.defaults->values.insert(QStringLiteral("autoCopyTranscript"), QStringLiteral("no"));
    f.defaults->values.insert(QStringLiteral("showMenuBarIcon"), true);
    AppModel &model = f.makeModel();

    // The text "true" is not taken for a boolean, so the default false applies. In the same way
    // "no" below gives the default true for autoCopyTranscript.
    EXPECT_FALSE(model.shouldPolishTranscript());
    // The blank prompt stays as it was in memory, though its key is removed from the store.
    EXPECT_EQ(model.polishPrompt(), QStringLiteral(" \n "));
    // Mode names match by exact case: "MoreAccurate" falls back to fast, while "moreAccurate" in
    // the second fixture is accepted.
    EXPECT_EQ(model.transcriptionMode(), TranscriptionMode::fast);
    EXPECT_EQ(model.translationLanguageCode(), QStringLiteral("de"));
    EXPECT_TRUE(model.autoCopyTranscript());
    EXPECT_TRUE(model.showMenuBarIcon());

    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("shouldPolishTranscript")), false);
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("fast"));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("translationLanguageCode")), QStringLiteral("de"));
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("autoCopyTranscript")), true);

    AppModelFixture g;
    g.defaults->values.insert(QStringLiteral("transcriptionMode"), QStringLiteral("moreAccurate"));
    g.defaults->values.insert(QStringLiteral("translationLanguageCode"), QStringLiteral("qq"));
    AppModel &other = g.makeModel();
    EXPECT_EQ(other.transcriptionMode(), TranscriptionMode::moreAccurate);
    // A code that no known language has reads as empty, and its key is dropped.
    EXPECT_EQ(other.translationLanguageCode(), QString());
    EXPECT_FALSE(g.defaults->contains(QStringLiteral("translationLanguageCode")));
}

// Setting the same value twice sends one signal but writes twice, so a setter can't skip its save
// just because the value is unchanged.
TEST(AppModelSettingsTest, AssignmentsPersistEveryTimeAndNotifyOnlyOnChange)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    QSignalSpy changes(&model, &AppModel::showMenuBarIconChanged);
    const int writesBefore = f.defaults->writeCount;
    model.setShowMenuBarIcon(true);
    model.setShowMenuBarIcon(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.defaults->writeCount - writesBefore, 2);

    // Outer spaces are kept in both places. Only a prompt made wholly of white space loses its
    // key, and even then the model returns it as typed.
    model.setPolishPrompt(QStringLiteral("  Keep it short.  "));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("polishPrompt")), QStringLiteral("  Keep it short.  "));
    model.setPolishPrompt(QStringLiteral("   \n"));
    EXPECT_EQ(model.polishPrompt(), QStringLiteral("   \n"));
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("polishPrompt")));

    QSignalSpy summaryChanges(&model, &AppModel::translationLanguageSummaryChanged);
    // The setter normalises as the launch does: "EN" becomes "en" before it is kept and stored.
    model.setTranslationLanguageCode(QStringLiteral("EN"));
    EXPECT_EQ(model.translationLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("translationLanguageCode")), QStringLiteral("en"));
    EXPECT_EQ(summaryChanges.count(), 1);
    model.setTranslationLanguageCode(QString());
    EXPECT_FALSE(f.defaults->contains(QStringLiteral("translationLanguageCode")));

    model.setTranscriptionMode(TranscriptionMode::moreAccurate);
    EXPECT_EQ(f.defaults->stringValue(QStringLiteral("transcriptionMode")), QStringLiteral("moreAccurate"));
}

TEST(AppModelSettingsTest, TranslationQueries)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    EXPECT_EQ(model.translationLanguageSummary(),
              QStringLiteral("Keep the finished transcript in the original spoken language."));
    model.setTranslationLanguageCode(QStringLiteral("de"));
    EXPECT_EQ(model.translationLanguageSummary(),
              QStringLiteral("Translate each finished transcript to German before inserting, copying, and saving. "
                             "Zorvan skips translation when the detected dictation language already matches."));

    // Lookup trims and ignores case. Two empty results would compare equal too, so the check after
    // this one looks inside the entry.
    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral(" DE ")),
              AppModel::translationLanguage(QStringLiteral("de")));
    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral("de"))->displayName, QStringLiteral("German"));
    EXPECT_EQ(AppModel::translationLanguage(std::nullopt), std::nullopt);
    EXPECT_EQ(AppModel::translationLanguage(QStringLiteral("qq")), std::nullopt);
}

// The first argument wins when it has text, an empty or absent one gives way to the second, and
// "0.0.0" stands in when neither is there.
TEST(AppModelSettingsTest, ReportedVersion)
{
    EXPECT_EQ(AppModel::currentAppVersion(QStringLiteral("1.2"), QStringLiteral("12")), QStringLiteral("1.2"));
    EXPECT_EQ(AppModel::currentAppVersion(QString(), QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(AppModel::currentAppVersion(std::nullopt, std::nullopt), QStringLiteral("0.0.0"));
}

TEST(AppModelSettingsTest, UpdateCheckTakesTheLastAnswer)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    // Replies are queued before the check that uses them. waitFor() then runs the event loop until
    // the check has finished.
    f.transport->enqueueJSON(200, R"({"version":"99.0.0","downloadUrl":"https://zorvan.test/download"})");
    QCoro::waitFor(model.checkForAppUpdate());
    ASSERT_TRUE(model.hasAvailableAppUpdate());
    EXPECT_EQ(model.availableAppUpdate()->version, QStringLiteral("99.0.0"));
    EXPECT_EQ(f.transport->lastRequest().url, QUrl(QStringLiteral("https://updates.test/latest")));

    QSignalSpy changes(&model, &AppModel::hasAvailableAppUpdateChanged);
    // A failed check withdraws the update found earlier and sends one change signal, but leaves
    // the error text alone.
    f.transport->enqueueError(QStringLiteral("offline"));
    QCoro::waitFor(model.checkForAppUpdate());
    EXPECT_FALSE(model.hasAvailableAppUpdate());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

} // namespace
