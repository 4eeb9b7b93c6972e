#pragma once

#include "Platform/KeyValueStore.h"
#include "Support/BoundedJsonReader.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

// The settings in one JSON file, written whole and atomically on every
// change (or once per write group). Values keep their JSON types (data is
// tagged base64), so a getter can tell a Boolean from an integer. A file that
// cannot be read for any reason but its absence, or that nests deeper than
// maximumNestingDepth, is moved aside, kept, and the store starts empty; when
// it cannot even be moved aside it is left alone and every save fails.
// A save takes a lock on the folder, re-reads the file and applies only this
// store's own changes, so another writer's keys survive.
class JsonFileKeyValueStore : public KeyValueStore {
public:
    static constexpr int maximumNestingDepth = BoundedJsonReader::maxDepth;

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

    void beginWriteGroup() override;
    void endWriteGroup() override;
    void setSaveFailureHandler(SaveFailureHandler handler) override;

    const QString &filePath() const { return m_filePath; }
    // Where an unreadable file was moved at load, if one was.
    const std::optional<QString> &movedAsideFilePath() const { return m_movedAsideFilePath; }

private:
    struct FileContents {
        enum class Kind { absent, parsed, unreadable };
        Kind kind = Kind::absent;
        nlohmann::json values;
    };
    FileContents readFile() const;
    void load();
    bool moveAside();
    void set(const QString &key, nlohmann::json value);
    void changed(const std::string &key);
    void save();
    // The reason when the file could not be written.
    std::optional<QString> writeMerged();
    void reportSave(const std::optional<QString> &failure);
    const nlohmann::json *find(const QString &key) const;

    QString m_filePath;
    nlohmann::json m_values = nlohmann::json::object();
    // Keys changed here and not yet saved; each is written as m_values holds it
    // (a key missing from m_values is removed).
    std::set<std::string> m_unsavedKeys;
    std::optional<QString> m_movedAsideFilePath;
    // The file could be neither read nor moved aside; it is never overwritten.
    bool m_fileIsUntouchable = false;
    int m_writeGroupDepth = 0;
    bool m_lastSaveFailed = false;
    SaveFailureHandler m_saveFailureHandler;
};
