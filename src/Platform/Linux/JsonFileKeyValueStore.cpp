#include "Platform/Linux/JsonFileKeyValueStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <limits>
#include <sys/stat.h>

namespace {

const char *const typeMember = "type";
const char *const dataType = "data";
const char *const base64Member = "base64";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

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

void JsonFileKeyValueStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        moveAside();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        moveAside();
        return;
    }
    m_values = std::move(document);
}

void JsonFileKeyValueStore::moveAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_filePath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_filePath + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    // Keep the damaged file for the user; a copy if it cannot be renamed.
    if (QFile::rename(m_filePath, aside) || QFile::copy(m_filePath, aside))
        m_movedAsideFilePath = aside;
}

const nlohmann::json *JsonFileKeyValueStore::find(const QString &key) const
{
    const auto it = m_values.find(utf8(key));
    return it == m_values.end() ? nullptr : &*it;
}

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
    m_values.erase(utf8(key));
    save();
}

void JsonFileKeyValueStore::set(const QString &key, nlohmann::json value)
{
    m_values[utf8(key)] = std::move(value);
    save();
}

void JsonFileKeyValueStore::save() const
{
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Written to a temporary file, synced and renamed over the old one, so a
    // crash leaves either the old or the new settings, never a torn file.
    QSaveFile file(m_filePath);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return;
    }
    const std::string text = m_values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return;
    }
    // A failed commit leaves the previous file in place; the values stay in memory.
    file.commit();
}
