/*
 * Holds settings in a hash of typed values. The setters go through put and the typed getters
 * through get, so the type rule and the write count each live in one place. After every write or
 * removal the store can report a scripted save failure to the registered handler, which lets tests
 * drive error paths without a disk.
 */
#pragma once

#include "Platform/KeyValueStore.h"

#include <QHash>
#include <variant>

// Settings kept in memory, with their types, and a count of writes.
class InMemoryKeyValueStore : public KeyValueStore {
public:
    using Value = std::variant<bool, QString, qint64, QByteArray, QStringList>;

    std::optional<bool> boolValue(const QString &key) const override { return get<bool>(key); }
    std::optional<QString> stringValue(const QString &key) const override { return get<QString>(key); }
    std::optional<qint64> integerValue(const QString &key) const override { return get<qint64>(key); }
    std::optional<QByteArray> dataValue(const QString &key) const override { return get<QByteArray>(key); }
    std::optional<QStringList> stringListValue(const QString &key) const override { return get<QStringList>(key); }
    bool contains(const QString &key) const override { return values.contains(key); }

    // The argument's type picks the variant alternative, and with it the one getter that will find
    // the value.
    void setBool(const QString &key, bool value) override { put(key, value); }
    void setString(const QString &key, const QString &value) override { put(key, value); }
    void setInteger(const QString &key, qint64 value) override { put(key, value); }
    void setData(const QString &key, const QByteArray &value) override { put(key, value); }
    void setStringList(const QString &key, const QStringList &value) override { put(key, value); }
    void remove(const QString &key) override
    {
        // Counts even when the key was not there.
        ++writeCount;
        values.remove(key);
        failSaveIfAsked();
    }

    // Groups are only counted: writes inside one take effect, and report failures, immediately. A
    // balanced caller leaves the counter at 0.
    void beginWriteGroup() override { ++openWriteGroups; }
    void endWriteGroup() override { --openWriteGroups; }
    void setSaveFailureHandler(SaveFailureHandler handler) override { saveFailureHandler = std::move(handler); }

    QHash<QString, Value> values;
    int writeCount = 0;
    int openWriteGroups = 0;
    // Set to have every write fail to save with this reason; the value is still kept.
    std::optional<QString> saveFailure;
    SaveFailureHandler saveFailureHandler;

private:
    template <typename T> std::optional<T> get(const QString &key) const
    {
        auto it = values.constFind(key);
        if (it == values.constEnd())
            return std::nullopt;
        // There is no conversion between types. After setInteger("n", 1), boolValue("n") is empty
        // although contains("n") is true.
        if (const T *value = std::get_if<T>(&*it))
            return *value;
        return std::nullopt;
    }
    void put(const QString &key, Value value)
    {
        ++writeCount;
        // Stored before the failure is reported, so a handler that reads the key sees the new
        // value.
        values.insert(key, std::move(value));
        failSaveIfAsked();
    }
    void failSaveIfAsked()
    {
        if (saveFailure && saveFailureHandler)
            saveFailureHandler(*saveFailure);
    }
};
