/*
 * Holds settings in memory as one JSON object and writes changes through to a file that other
 * writers may share. Getters answer from m_values, which the constructor loads and each successful
 * save refreshes. Setters change m_values, note the key in m_unsavedKeys and save at once, or when
 * the outermost write group ends. A save locks the folder, reads the file again and lays only the
 * unsaved keys over it, so keys changed by others survive. An unreadable file is moved aside
 * first; if that fails during loading, this store never writes.
 */
#include "Platform/Linux/JsonFileKeyValueStore.h"

#include "Support/BoundedJsonReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes are stored as an object that marks itself, since JSON has no type for them: 01 02 becomes
// {"type": "data", "base64": "AQI="}.
const char *const typeMember = "type";
const char *const dataType = "data";
const char *const base64Member = "base64";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Gives a folder of ours owner-only access (also when it lacked our own).
void makePrivate(const QString &folder)
{
    const QByteArray nativePath = QFile::encodeName(folder);
    struct stat info {};
    // lstat() does not follow a symbolic link, so only a real directory owned by this user is
    // changed, for example from 0755 to 0700.
    if (::lstat(nativePath.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != 0700)
        ::chmod(nativePath.constData(), 0700);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Holds an exclusive lock on a folder while it lives.
class FolderLock {
public:
    // The folder is locked rather than the file because each save replaces the file by a rename,
    // and a lock on the old file would not hold back someone who opens the new one.
    explicit FolderLock(const QString &folder)
        : m_descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_descriptor >= 0) {
            // Blocks until the other holder lets go; a signal that interrupts the wait only
            // restarts it. The lock is advisory and keeps out only those who take it too.
            while (::flock(m_descriptor, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor); // releases the lock
    }
    // A copy would close the same descriptor twice.
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_descriptor;
};

} // namespace

QString JsonFileKeyValueStore::defaultFilePath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory spec ignores relative paths.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(configHome).filePath(QStringLiteral("zorvan/defaults.json"));
}

JsonFileKeyValueStore::JsonFileKeyValueStore(QString filePath) : m_filePath(std::move(filePath))
{
    load();
}

JsonFileKeyValueStore::FileContents JsonFileKeyValueStore::readFile() const
{
    const QByteArray nativePath = QFile::encodeName(m_filePath);
    struct stat info {};
    // Only a missing file counts as absent. Any other failure, such as a denied permission, must
    // not look like empty settings, or the next save would replace a file that still has contents.
    if (::stat(nativePath.constData(), &info) != 0)
        return {errno == ENOENT ? FileContents::Kind::absent : FileContents::Kind::unreadable, {}};
    // Checked before opening, because opening something like a named pipe could block.
    if (!S_ISREG(info.st_mode))
        return {FileContents::Kind::unreadable, {}};
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {FileContents::Kind::unreadable, {}};
    const QByteArray bytes = file.readAll();
    // The depth is checked on the raw bytes, before a document is built from them.
    if (file.error() != QFileDevice::NoError || BoundedJsonReader::nestsDeeperThan(bytes, maximumNestingDepth))
        return {FileContents::Kind::unreadable, {}};
    // The last argument turns exceptions off, so bad input gives a discarded value. An empty file
    // ends up there too and counts as unreadable.
    auto document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return {FileContents::Kind::unreadable, {}};
    return {FileContents::Kind::parsed, std::move(document)};
}

void JsonFileKeyValueStore::load()
{
    // A folder of ours that we cannot search would hide the file.
    makePrivate(QFileInfo(m_filePath).absolutePath());
    FileContents contents = readFile();
    switch (contents.kind) {
    case FileContents::Kind::absent:
        return;
    case FileContents::Kind::parsed:
        m_values = std::move(contents.values);
        return;
    case FileContents::Kind::unreadable:
        // When the file could not be kept under another name, save() refuses to write, so its only
        // copy is not replaced.
        m_fileIsUntouchable = !moveAside();
        return;
    }
}

bool JsonFileKeyValueStore::moveAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_filePath + QStringLiteral(".corrupt-") + stamp;
    // The stamp is exact to the second, so further files within the same second get -2, -3 and so
    // on.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_filePath + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    // Keep the damaged file for the user; a copy if it cannot be renamed.
    if (QFile::rename(m_filePath, aside) || QFile::copy(m_filePath, aside)) {
        m_movedAsideFilePath = aside;
        return true;
    }
    return false;
}

const nlohmann::json *JsonFileKeyValueStore::find(const QString &key) const
{
    const auto it = m_values.find(utf8(key));
    // The pointer leads into m_values and must not be kept across a change to it.
    return it == m_values.end() ? nullptr : &*it;
}

// Like the other typed getters, this gives nothing both for a missing key and for a value of
// another type; a stored 1 is not read as true.
std::optional<bool> JsonFileKeyValueStore::boolValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QString> JsonFileKeyValueStore::stringValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> JsonFileKeyValueStore::integerValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative numbers as unsigned, while setInteger() stores signed ones,
    // so both forms occur. An unsigned value above 9223372036854775807 is refused, as it would not
    // fit into qint64.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    return value->get<qint64>();
}

std::optional<QByteArray> JsonFileKeyValueStore::dataValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto type = value->find(typeMember);
    const auto base64 = value->find(base64Member);
    if (type == value->end() || *type != dataType || base64 == value->end() || !base64->is_string())
        return std::nullopt;
    // Decoding is strict: one invalid character rejects the whole value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QStringList> JsonFileKeyValueStore::stringListValue(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList list;
    // One element that is not a string rejects the whole list, while an empty array gives an empty
    // list.
    for (const auto &element : *value) {
        if (!element.is_string())
            return std::nullopt;
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

bool JsonFileKeyValueStore::contains(const QString &key) const
{
    return find(key) != nullptr;
}

void JsonFileKeyValueStore::setBool(const QString &key, bool value)
{
    set(key, value);
}

void JsonFileKeyValueStore::setString(const QString &key, const QString &value)
{
    set(key, utf8(value));
}

void JsonFileKeyValueStore::setInteger(const QString &key, qint64 value)
{
    set(key, std::int64_t(value));
}

void JsonFileKeyValueStore::setData(const QString &key, const QByteArray &value)
{
    set(key, nlohmann::json{{typeMember, dataType}, {base64Member, value.toBase64().toStdString()}});
}

void JsonFileKeyValueStore::setStringList(const QString &key, const QStringList &value)
{
    auto list = nlohmann::json::array();
    for (const QString &element : value)
        list.push_back(utf8(element));
    set(key, std::move(list));
}

void JsonFileKeyValueStore::remove(const QString &key)
{
    const std::string name = utf8(key);
    if (m_values.erase(name) == 0)
        return;
    // The key is noted although its value is gone: that combination tells writeMerged() to erase
    // it from the file.
    changed(name);
}

void JsonFileKeyValueStore::set(const QString &key, nlohmann::json value)
{
    const std::string name = utf8(key);
    const auto existing = m_values.find(name);
    // An unchanged value costs no write.
    if (existing != m_values.end() && *existing == value)
        return;
    m_values[name] = std::move(value);
    changed(name);
}

void JsonFileKeyValueStore::changed(const std::string &key)
{
    // Noted before saving, and kept when the save fails, so the next save tries this key again.
    m_unsavedKeys.insert(key);
    if (m_writeGroupDepth == 0)
        save();
}

void JsonFileKeyValueStore::beginWriteGroup()
{
    ++m_writeGroupDepth;
}

void JsonFileKeyValueStore::endWriteGroup()
{
    // Groups nest: with two open, the depth goes from 2 to 1 without a save and from 1 to 0 with
    // one. An end without a beginning leaves the depth at 0, and a group that changed nothing
    // writes nothing.
    if (m_writeGroupDepth > 0 && --m_writeGroupDepth == 0 && !m_unsavedKeys.empty())
        save();
}

void JsonFileKeyValueStore::setSaveFailureHandler(SaveFailureHandler handler)
{
    m_saveFailureHandler = std::move(handler);
}

void JsonFileKeyValueStore::save()
{
    if (m_fileIsUntouchable) {
        reportSave(QStringLiteral("the settings file can't be read"));
        return;
    }
    reportSave(writeMerged());
}

void JsonFileKeyValueStore::reportSave(const std::optional<QString> &failure)
{
    // Only the first of a run of failures is reported: failure, failure, success, failure calls
    // the handler twice. This has to be worked out before the flag is updated below.
    const bool firstFailure = failure && !m_lastSaveFailed;
    m_lastSaveFailed = failure.has_value();
    if (firstFailure && m_saveFailureHandler)
        m_saveFailureHandler(*failure);
}

std::optional<QString> JsonFileKeyValueStore::writeMerged()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 can't be created").arg(folder);
    makePrivate(folder);
    // Taken after the folder exists, since the lock opens it, and held until this function
    // returns. Reading, merging and renaming must all happen under it, or a save by another holder
    // in between would be lost.
    const FolderLock lock(folder);

    // Another writer may have saved since this store last read the file; when
    // there is no readable file any more, everything this store holds is written.
    FileContents onDisk = readFile();
    if (onDisk.kind == FileContents::Kind::unreadable && !moveAside())
        return QStringLiteral("the settings file can't be read");
    nlohmann::json merged = onDisk.kind == FileContents::Kind::parsed ? std::move(onDisk.values) : m_values;
    // With {a: 1, b: 2} on disk and only a changed here, to 3, the result is {a: 3, b: 2}, even if
    // this store still remembers an older b.
    for (const std::string &key : m_unsavedKeys) {
        const auto mine = m_values.find(key);
        if (mine == m_values.end())
            merged.erase(key);
        else
            merged[key] = *mine;
    }

    // Written to a temporary file, synced and renamed over the old one, so a
    // crash or a full disk leaves either the old or the new settings, never a torn file.
    QSaveFile file(m_filePath);
    // Without a temporary file the open fails, rather than writing straight over the old settings.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Done while the temporary file is still empty, so the settings are never written to a file
    // that others can read.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        file.cancelWriting();
        return systemReason(error);
    }
    // Invalid UTF-8 in a string is replaced; with the default handler dump() would throw.
    const std::string text = merged.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // commit() renames the file even when its own flush failed (a full disk
    // would leave an empty file), so the flush is checked first.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    // Adopted only after the commit. Every earlier return leaves the values and unsaved keys as
    // they were for the next attempt, and from here on the getters also see what other writers
    // saved.
    m_values = std::move(merged);
    m_unsavedKeys.clear();
    return std::nullopt;
}
