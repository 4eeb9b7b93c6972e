/*
 * Checks a settings store that keeps typed values in one JSON file, mostly by changing it through
 * one store and reading it back through a fresh one on the same path. Other tests damage the file,
 * take permissions away, fill the disk, kill a writer or let several write at once, and require
 * that old values survive or the old bytes are kept. The fixture gives each test a new temporary
 * folder in which the settings folder does not exist yet. Work that needs another user or a second
 * writer runs in a forked child, which reports back only through its exit status.
 */
#include "Platform/Linux/JsonFileKeyValueStore.h"
#include "Support/FileMode.h"
#include "Support/FullDisk.h"
#include "Support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `check` as an ordinary user, so that file permissions apply: directly
// when this process is one, else in a child that gives up root for `nobody`
// (hand it the files it needs first). True when it held.
bool holdsForAnOrdinaryUser(const std::function<bool()> &check)
{
    // Root passes the permission checks on files, so a check made as root would prove nothing
    // about them.
    if (::geteuid() != 0)
        return check();
    constexpr uid_t nobody = 65534;
    const pid_t child = fork();
    if (child == 0) {
        // The group has to go first: once the user id is given up, the process may no longer
        // change its group. Status 2 counts as not held, like every status but 0.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            _exit(2);
        // Ends the child here, or it would return and run the remaining tests a second time.
        // Expectations and variables changed inside `check` stay in the child, so the check must
        // put its whole verdict in the returned bool.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status of its own and counts as not held.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives the whole tree to `user`, whose id also serves as the group id. The root is changed on its
// own, as the iterator lists only what lies below it, and lchown changes a link itself rather than
// its target.
void handOver(const QString &root, uid_t user)
{
    ::chown(QFile::encodeName(root).constData(), user, user);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), user, user);
}

class JsonFileKeyValueStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Built from `root`, so it must stay declared after it. The folders config/zorvan are not
    // created here.
    QString path = root.filePath("config/zorvan/defaults.json");

    // A missing or unreadable file gives the same empty array as an empty one, so tests that care
    // about the difference also check that the file exists.
    QByteArray fileBytes(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Plays the part of something other than the store: it creates the folder with default
    // permissions and overwrites the file in place.
    void writeFile(const QString &file, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Used to find temporary or moved-aside files. Names that begin with a dot are not listed, as
    // the filter lacks QDir::Hidden.
    QStringList filesBesideTheSettings() const
    {
        QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
        names.removeAll("defaults.json");
        return names;
    }
};

TEST_F(JsonFileKeyValueStoreTest, ValuesKeepTheirTypesAcrossAReload)
{
    // The length, 3 + 6 = 9, is given because the first byte is zero and would otherwise end the
    // array at once. Byte 0xff is not valid UTF-8, so the data cannot pass through as plain text.
    const QByteArray bytes("\x00\xff\x10zorvan", 9);
    {
        JsonFileKeyValueStore store(path);
        EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is written before a change";
        store.setBool("flag", false);
        store.setString("text", QString::fromUtf8("h\u00e9llo \U0001F600"));
        store.setString("empty", "");
        // Both limits lie far beyond 2^53, where a double no longer holds every integer, so a
        // detour through a double would change the largest value.
        store.setInteger("min", std::numeric_limits<qint64>::min());
        store.setInteger("max", std::numeric_limits<qint64>::max());
        store.setData("data", bytes);
        store.setData("noData", QByteArray());
        store.setStringList("list", {"a", "", QString::fromUtf8("\u00fc")});
        store.setStringList("noList", {});
        store.setString("gone", "x");
        store.remove("gone");
    }
    // A fresh store has only the file to read from, so the values below cannot come from the first
    // one's memory.
    const JsonFileKeyValueStore store(path);
    EXPECT_EQ(store.boolValue("flag"), false);
    EXPECT_EQ(store.stringValue("text"), QString::fromUtf8("h\u00e9llo \U0001F600"));
    EXPECT_EQ(store.stringValue("empty"), "");
    EXPECT_EQ(store.integerValue("min"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(store.integerValue("max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.dataValue("data"), bytes);
    // An optional without a value never equals a value, so this also demands that the empty array
    // is stored as present.
    EXPECT_EQ(store.dataValue("noData"), QByteArray());
    EXPECT_EQ(store.stringListValue("list"), (QStringList{"a", "", QString::fromUtf8("\u00fc")}));
    EXPECT_EQ(store.stringListValue("noList"), QStringList());
    EXPECT_FALSE(store.contains("gone"));
    EXPECT_FALSE(store.contains("never"));

    // A getter answers only for its own type.
    EXPECT_FALSE(store.integerValue("flag").has_value());
    EXPECT_FALSE(store.stringValue("flag").has_value());
    EXPECT_FALSE(store.boolValue("max").has_value());
    EXPECT_FALSE(store.stringValue("data").has_value());
    EXPECT_FALSE(store.dataValue("text").has_value());
    EXPECT_FALSE(store.stringListValue("text").has_value());
    EXPECT_TRUE(filesBesideTheSettings().isEmpty());
}

TEST_F(JsonFileKeyValueStoreTest, OnlyTheOwnerCanReadTheFileAndFolder)
{
    JsonFileKeyValueStore store(path);
    store.setBool("flag", true);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);

    // Permissions are tightened on a file that already existed with looser ones.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755);
    // The value has to differ from the one before: setting the same one again writes nothing, and
    // the permissions are tightened by a save.
    store.setBool("flag", false);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
}

TEST_F(JsonFileKeyValueStoreTest, DefaultPathFollowsTheConfigHome)
{
    const ScopedEnvironmentVariable home("HOME", root.path().toUtf8());
    const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", root.filePath("xdg").toUtf8());
    EXPECT_EQ(JsonFileKeyValueStore::defaultFilePath(), root.filePath("xdg/zorvan/defaults.json"));
    // An empty variable counts as unset and a relative path is not accepted, so both fall back to
    // .config under HOME.
    for (const char *ignored : {"", "relative/dir"}) {
        configHome.set(ignored);
        EXPECT_EQ(JsonFileKeyValueStore::defaultFilePath(), root.filePath(".config/zorvan/defaults.json"));
    }
}

TEST_F(JsonFileKeyValueStoreTest, AnUnreadableFileIsMovedAsideAndKept)
{
    // "[true]" and "null" are well-formed JSON, but the top level must be an object, so they are
    // treated like broken text. The last case gives its length because its bytes are zeros.
    const QByteArray cases[] = {
        "{\"showMenuBarIcon\": tr", // cut off mid-write
        "",
        "[true]",
        "null",
        "{\"text\": \"\xff\"}", // not UTF-8
        QByteArray("\x00\x00\x00", 3),
    };
    for (const QByteArray &contents : cases) {
        SCOPED_TRACE(contents.toHex().toStdString());
        // Removes the file saved in the round before, along with the copy moved aside.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeFile(path, contents);

        JsonFileKeyValueStore store(path);
        EXPECT_FALSE(store.contains("showMenuBarIcon"));
        ASSERT_TRUE(store.movedAsideFilePath().has_value());
        const QString aside = *store.movedAsideFilePath();
        EXPECT_TRUE(aside.startsWith(path + ".corrupt-"));
        EXPECT_EQ(fileBytes(aside), contents);
        // The damaged file is moved rather than copied, and loading does not write a new one; that
        // waits for the first change.
        EXPECT_FALSE(QFileInfo::exists(path));

        store.setBool("showMenuBarIcon", true);
        EXPECT_EQ(JsonFileKeyValueStore(path).boolValue("showMenuBarIcon"), true);
        EXPECT_EQ(fileBytes(aside), contents) << "the damaged file is never overwritten";
    }

    // Damaged while the store runs: it is kept, and the store writes all it holds.
    JsonFileKeyValueStore store(path);
    // The file of the last round is still in place, so this store holds showMenuBarIcon too, and
    // both values must come through the damage.
    store.setInteger("typedWordCount", 7);
    writeFile(path, "{\"typedWord");
    // The save looks at the file again before it writes, finds it broken and moves it aside, then
    // writes from memory.
    store.setBool("flag", true);
    ASSERT_TRUE(store.movedAsideFilePath().has_value());
    EXPECT_EQ(fileBytes(*store.movedAsideFilePath()), "{\"typedWord");
    const JsonFileKeyValueStore reloaded(path);
    EXPECT_EQ(reloaded.integerValue("typedWordCount"), 7);
    EXPECT_EQ(reloaded.boolValue("showMenuBarIcon"), true);
}

TEST_F(JsonFileKeyValueStoreTest, ValuesOfAnotherShapeAreKeptButAnswerNoGetter)
{
    // Each value misses its getter's type in one way: 1.5 is no integer, 18446744073709551615 is
    // above the qint64 limit of 9223372036854775807, "!!" is not base64, one object has no type
    // tag and one list holds a number.
    writeFile(path, R"({"float": 1.5, "huge": 18446744073709551615, "badData": {"type": "data", "base64": "!!"},
                        "untagged": {"base64": "AA=="}, "mixed": ["a", 1], "nothing": null})");
    JsonFileKeyValueStore store(path);
    EXPECT_FALSE(store.movedAsideFilePath().has_value());
    EXPECT_FALSE(store.integerValue("float").has_value());
    EXPECT_FALSE(store.integerValue("huge").has_value());
    EXPECT_FALSE(store.dataValue("badData").has_value());
    EXPECT_FALSE(store.dataValue("untagged").has_value());
    EXPECT_FALSE(store.stringListValue("mixed").has_value());
    // A key with a null value is still there, although no getter answers for it.
    EXPECT_TRUE(store.contains("nothing"));

    // Any change rewrites the whole file, so entries the store cannot interpret have to be carried
    // along or they would be lost here.
    store.setInteger("other", 1);
    const JsonFileKeyValueStore reloaded(path);
    for (const char *key : {"float", "huge", "badData", "untagged", "mixed", "nothing", "other"})
        EXPECT_TRUE(reloaded.contains(key)) << key;
}

TEST_F(JsonFileKeyValueStoreTest, ALeftoverTemporaryFileDoesNotDisturbTheLastGoodState)
{
    JsonFileKeyValueStore(path).setString("transcriptionMode", "fast");
    // What a crash in the middle of the next write leaves behind.
    writeFile(path + ".Ab12Cd", "{\"transcriptionMode\": \"more");

    JsonFileKeyValueStore store(path);
    EXPECT_FALSE(store.movedAsideFilePath().has_value());
    EXPECT_EQ(store.stringValue("transcriptionMode"), "fast");
    // The leftover must not block later saves either.
    store.setString("transcriptionMode", "moreAccurate");
    EXPECT_EQ(JsonFileKeyValueStore(path).stringValue("transcriptionMode"), "moreAccurate");
}

TEST_F(JsonFileKeyValueStoreTest, AWriterKilledAtAnyPointLeavesAWholeFile)
{
    // Leaves a whole file from the start, so even a child killed before its first save has
    // something to be read back.
    JsonFileKeyValueStore(path).setInteger("count", 0);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        // Must stop the test when fork fails: the kill below would then get -1, which signals
        // every process this user may signal.
        ASSERT_GE(child, 0);
        if (child == 0) {
            JsonFileKeyValueStore store(path);
            // 200 strings of 50 characters make about 10,000 characters for each save, which
            // raises the chance that the kill falls in the middle of a write.
            const QStringList padding(200, QString(50, QLatin1Char('x')));
            // Runs until the parent kills it, so the child never leaves this block.
            for (qint64 count = 1;; ++count) {
                store.setStringList("padding", padding);
                store.setInteger("count", count);
            }
        }
        // The delay grows from 2000 to 2000 + 11 * 1500 = 18500 microseconds, so the rounds stop
        // the writer at different points.
        usleep(2000 + round * 1500);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the writer is gone, so that the file no longer changes while it is checked.
        waitpid(child, &status, 0);

        const JsonFileKeyValueStore store(path);
        EXPECT_FALSE(store.movedAsideFilePath().has_value()) << "round " << round;
        EXPECT_TRUE(store.integerValue("count").has_value()) << "round " << round;
    }
}

TEST_F(JsonFileKeyValueStoreTest, AFolderThatCannotBeSearchedLosesNoValue)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray old = R"({"autoCopyTranscript": false, "typedWordCount": 12, "polishPrompt": "Keep it short"})";
    // Mode 0000 shuts the folder altogether; 0600 lets the owner list names but not open what is
    // inside. In both the file exists and cannot be reached, which must not be taken for a missing
    // file.
    for (const unsigned mode : {0000u, 0600u}) {
        SCOPED_TRACE(mode);
        writeFile(path, old);
        // Root has just created these files. Only its owner may change a folder's mode, so the
        // tree goes to 65534, the id the helper's child takes on.
        if (::geteuid() == 0)
            handOver(root.path(), 65534);
        ::chmod(QFile::encodeName(folder).constData(), mode);

        EXPECT_TRUE(holdsForAnOrdinaryUser([&] {
            // The store has to win back access to the folder before it loads. If it started empty
            // instead, the save below would replace the three old values with a single new one.
            JsonFileKeyValueStore store(path);
            store.setBool("showMenuBarIcon", true);
            const JsonFileKeyValueStore reloaded(path);
            return reloaded.boolValue("autoCopyTranscript") == false && reloaded.integerValue("typedWordCount") == 12 &&
                   reloaded.stringValue("polishPrompt") == "Keep it short" &&
                   reloaded.boolValue("showMenuBarIcon") == true;
        }));
        // The folder is left with the owner's full rights, so the next round can start from it.
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}

TEST_F(JsonFileKeyValueStoreTest, AFileThatCannotBeReachedIsNeverReplaced)
{
    // Only root can set up a folder that belongs to somebody else and then drop to a user who is
    // shut out of it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a folder of another user";
    // Another user's folder that this user may not search: nothing can be
    // read, and nothing may be written over what might be there.
    const QByteArray old = R"({"autoCopyTranscript": false})";
    writeFile(path, old);
    // The settings folder stays root's with mode 0700, while the two folders above it are opened
    // to everyone. The child is therefore stopped at this folder and, not being its owner, cannot
    // change the mode.
    const QString folder = QFileInfo(path).absolutePath();
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(root.path()).constData(), 0777);
    ::chmod(QFile::encodeName(root.filePath("config")).constData(), 0777);

    EXPECT_TRUE(holdsForAnOrdinaryUser([&] {
        JsonFileKeyValueStore store(path);
        QStringList failures;
        store.setSaveFailureHandler([&](const QString &reason) { failures.append(reason); });
        store.setBool("showMenuBarIcon", true);
        store.setBool("autoCopyTranscript", true);
        // Both saves fail but only the first is reported, and the new value still holds in memory.
        return store.boolValue("showMenuBarIcon") == true && failures.size() == 1;
    }));
    // Read by the parent, which is still root and can look inside the folder.
    EXPECT_EQ(fileBytes(path), old);
}

TEST_F(JsonFileKeyValueStoreTest, AFileNestedTooDeepIsMovedAsideWithoutRecursingIntoIt)
{
    // One level above the limit checks the boundary; 100000 levels would risk running out of stack
    // in a parser that calls itself for each level.
    for (const int depth : {JsonFileKeyValueStore::maximumNestingDepth + 1, 100000}) {
        SCOPED_TRACE(depth);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        // The outer object is the first level, so depth - 1 arrays inside it give exactly `depth`
        // levels.
        const QByteArray contents = "{\"a\": " + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
        writeFile(path, contents);

        JsonFileKeyValueStore store(path);
        ASSERT_TRUE(store.movedAsideFilePath().has_value());
        EXPECT_EQ(fileBytes(*store.movedAsideFilePath()), contents);
        store.setBool("showMenuBarIcon", true);
        // The new file holds the one flag only; the nested value was not taken into memory.
        EXPECT_LT(QFileInfo(path).size(), 100);
    }
    // Brackets inside strings are text, not nesting.
    writeFile(path, "{\"prompt\": \"" + QByteArray(500, '[') + "\\\"\"}");
    // The text also holds an escaped quote after the 500 brackets. Taking it for the end of the
    // string would misjudge where the text stops.
    EXPECT_FALSE(JsonFileKeyValueStore(path).movedAsideFilePath().has_value());
}

TEST_F(JsonFileKeyValueStoreTest, WritersOfOneFileKeepEachOthersKeys)
{
    JsonFileKeyValueStore first(path);
    JsonFileKeyValueStore second(path);
    // The second store was opened before this key existed, so its own save below has to read the
    // file again or it would drop fromFirst.
    first.setBool("fromFirst", true);
    second.setBool("fromSecond", true);
    first.setInteger("count", 1);
    EXPECT_EQ(first.boolValue("fromSecond"), true) << "a save picks up what the other wrote";

    // Two processes writing at the same time.
    const auto writer = [&](const char *prefix) {
        const pid_t child = fork();
        if (child == 0) {
            // Each child opens a store of its own after the fork, as a separate process would. Its
            // 40 changes are 40 saves, and each must merge with what the other child wrote
            // meanwhile.
            JsonFileKeyValueStore store(path);
            for (int n = 0; n < 40; ++n)
                store.setInteger(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n), n);
            // Keeps the child from returning into the parent's test.
            _exit(0);
        }
        return child;
    };
    // Both children are started before either is waited for, so that their saves can overlap.
    const pid_t children[] = {writer("a"), writer("b")};
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const JsonFileKeyValueStore reloaded(path);
    for (const char *key : {"fromFirst", "fromSecond", "count"})
        EXPECT_TRUE(reloaded.contains(key)) << key;
    // All 80 keys, a0 to a39 and b0 to b39, must be there; one save written over another without
    // merging would leave a gap.
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(reloaded.integerValue(QStringLiteral("a%1").arg(n)), n);
        EXPECT_EQ(reloaded.integerValue(QStringLiteral("b%1").arg(n)), n);
    }
}

TEST_F(JsonFileKeyValueStoreTest, AFullDiskKeepsTheOldFileAndIsReportedOnce)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray old = R"({"autoCopyTranscript": false})";
    // The order counts: the old file is written after the disk is set up and before it is filled,
    // so it is there in full when space runs out.
    FullDisk disk(folder, old.size());
    writeFile(path, old);
    disk.fill();

    JsonFileKeyValueStore store(path);
    QStringList failures;
    store.setSaveFailureHandler([&](const QString &reason) { failures.append(reason); });
    // 2000 characters are far more than the old file took, so this save cannot fit.
    store.setString("polishPrompt", QString(2000, QLatin1Char('p')));
    store.setBool("showMenuBarIcon", true);
    // Two saves fail and one report comes. The test stops here on any other count, as the next
    // line reads the first entry.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(failures[0].isEmpty());
    EXPECT_EQ(store.boolValue("showMenuBarIcon"), true) << "kept in memory";
    EXPECT_EQ(fileBytes(path), old);
    // Looks only for names containing that of the settings file, so other files in the folder do
    // not matter.
    EXPECT_TRUE(filesBesideTheSettings().filter(QStringLiteral("defaults.json")).isEmpty())
        << "no temporary file stays behind";
}

TEST_F(JsonFileKeyValueStoreTest, AWriteGroupSavesOnceAndAnUnchangedValueNotAtAll)
{
    JsonFileKeyValueStore(path).setBool("flag", true);
    // A save puts a new file in place of the old one, which changes the inode; the same number
    // before and after means that nothing was saved.
    const auto inode = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    };
    JsonFileKeyValueStore store(path);
    const auto before = inode();
    store.setBool("flag", true);
    // Removing a key that is not there changes nothing and must not cause a save either.
    store.remove("missing");
    EXPECT_EQ(inode(), before) << "nothing changed, nothing written";

    {
        // While the group lives, changes stay in memory; the end of this block destroys it and
        // brings the save.
        const KeyValueStore::WriteGroup group(store);
        store.setBool("flag", false);
        store.setInteger("count", 3);
        EXPECT_EQ(inode(), before) << "written when the group ends";
    }
    EXPECT_NE(inode(), before);
    EXPECT_EQ(JsonFileKeyValueStore(path).integerValue("count"), 3);
}

} // namespace
