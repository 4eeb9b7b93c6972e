#pragma once

#include "Platform/KeyValueStore.h"

#include <nlohmann/json.hpp>
#include <optional>

// The settings in one JSON file, written whole and atomically on every
// change. Values keep their JSON types (data is tagged base64), so a getter
// can tell a Boolean from an integer. A file that cannot be read is moved
// aside, kept, and the store starts empty.
class JsonFileKeyValueStore : public KeyValueStore {
public:
    // $XDG_CONFIG_HOME/zorvan/defaults.json, else ~/.config/zorvan/defaults.json.
    static QString defaultFilePath();

    explicit JsonFileKeyValueStore(QString filePath = defaultFilePath());

    std::optional<bool> boolValue(const QString &key) const override;
    std::optional<QString> stringValue(const QString &key) const override;
    std::optional<qint64> integerValue(const QString &key) const override;
    std::optional<QByteArray> dataValue(const QString &key) const override;
    std::optional<QStringList> stringListValue(const QString &key) const override;
    bool contains(const QString &key) const override;

    void setBool(const QString &key, bool value) override;
    void setString(const QString &key, const QString &value) override;
    void setInteger(const QString &key, qint64 value) override;
    void setData(const QString &key, const QByteArray &value) override;
    void setStringList(const QString &key, const QStringList &value) override;
    void remove(const QString &key) override;

    const QString &filePath() const { return m_filePath; }
    // Where an unreadable file was moved at load, if one was.
    const std::optional<QString> &movedAsideFilePath() const { return m_movedAsideFilePath; }

private:
    void load();
    void moveAside();
    void set(const QString &key, nlohmann::json value);
    void save() const;
    const nlohmann::json *find(const QString &key) const;

    QString m_filePath;
    nlohmann::json m_values = nlohmann::json::object();
    std::optional<QString> m_movedAsideFilePath;
};
