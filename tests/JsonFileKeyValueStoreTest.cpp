#include "Platform/Linux/JsonFileKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString &file)
{
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class JsonFileKeyValueStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString path = root.filePath("config/zorvan/defaults.json");

    QByteArray fileBytes(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &file, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList filesBesideTheSettings() const
    {
        QStringList names = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
        names.removeAll("defaults.json");
        return names;
    }
};

TEST_F(JsonFileKeyValueStoreTest, ValuesKeepTheirTypesAcrossAReload)
{
    const QByteArray bytes("\x00\xff\x10zorvan", 9);
    {
        JsonFileKeyValueStore store(path);
        EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is written before a change";
        store.setBool("flag", false);
        store.setString("text", QString::fromUtf8("h\u00e9llo \U0001F600"));
        store.setString("empty", "");
        store.setInteger("min", std::numeric_limits<qint64>::min());
        store.setInteger("max", std::numeric_limits<qint64>::max());
        store.setData("data", bytes);
        store.setData("noData", QByteArray());
        store.setStringList("list", {"a", "", QString::fromUtf8("\u00fc")});
        store.setStringList("noList", {});
        store.setString("gone", "x");
        store.remove("gone");
    }
    const JsonFileKeyValueStore store(path);
    EXPECT_EQ(store.boolValue("flag"), false);
    EXPECT_EQ(store.stringValue("text"), QString::fromUtf8("h\u00e9llo \U0001F600"));
    EXPECT_EQ(store.stringValue("empty"), "");
    EXPECT_EQ(store.integerValue("min"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(store.integerValue("max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.dataValue("data"), bytes);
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
    store.setBool("flag", false);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
}

TEST_F(JsonFileKeyValueStoreTest, DefaultPathFollowsTheConfigHome)
{
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath("xdg").toUtf8());
    EXPECT_EQ(JsonFileKeyValueStore::defaultFilePath(), root.filePath("xdg/zorvan/defaults.json"));
    for (const char *ignored : {"", "relative/dir"}) {
        qputenv("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(JsonFileKeyValueStore::defaultFilePath(), root.filePath(".config/zorvan/defaults.json"));
    }
    qputenv("HOME", savedHome);
    if (savedConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
}

TEST_F(JsonFileKeyValueStoreTest, AnUnreadableFileIsMovedAsideAndKept)
{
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
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        writeFile(path, contents);

        JsonFileKeyValueStore store(path);
        EXPECT_FALSE(store.contains("showMenuBarIcon"));
        ASSERT_TRUE(store.movedAsideFilePath().has_value());
        const QString aside = *store.movedAsideFilePath();
        EXPECT_TRUE(aside.startsWith(path + ".corrupt-"));
        EXPECT_EQ(fileBytes(aside), contents);
        EXPECT_FALSE(QFileInfo::exists(path));

        store.setBool("showMenuBarIcon", true);
        EXPECT_EQ(JsonFileKeyValueStore(path).boolValue("showMenuBarIcon"), true);
        EXPECT_EQ(fileBytes(aside), contents) << "the damaged file is never overwritten";
    }
}

TEST_F(JsonFileKeyValueStoreTest, ValuesOfAnotherShapeAreKeptButAnswerNoGetter)
{
    writeFile(path, R"({"float": 1.5, "huge": 18446744073709551615, "badData": {"type": "data", "base64": "!!"},
                        "untagged": {"base64": "AA=="}, "mixed": ["a", 1], "nothing": null})");
    JsonFileKeyValueStore store(path);
    EXPECT_FALSE(store.movedAsideFilePath().has_value());
    EXPECT_FALSE(store.integerValue("float").has_value());
    EXPECT_FALSE(store.integerValue("huge").has_value());
    EXPECT_FALSE(store.dataValue("badData").has_value());
    EXPECT_FALSE(store.dataValue("untagged").has_value());
    EXPECT_FALSE(store.stringListValue("mixed").has_value());
    EXPECT_TRUE(store.contains("nothing"));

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
    store.setString("transcriptionMode", "moreAccurate");
    EXPECT_EQ(JsonFileKeyValueStore(path).stringValue("transcriptionMode"), "moreAccurate");
}

TEST_F(JsonFileKeyValueStoreTest, AWriterKilledAtAnyPointLeavesAWholeFile)
{
    JsonFileKeyValueStore(path).setInteger("count", 0);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            JsonFileKeyValueStore store(path);
            const QStringList padding(200, QString(50, QLatin1Char('x')));
            for (qint64 count = 1;; ++count) {
                store.setStringList("padding", padding);
                store.setInteger("count", count);
            }
        }
        usleep(2000 + round * 1500);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const JsonFileKeyValueStore store(path);
        EXPECT_FALSE(store.movedAsideFilePath().has_value()) << "round " << round;
        EXPECT_TRUE(store.integerValue("count").has_value()) << "round " << round;
    }
}

} // namespace
