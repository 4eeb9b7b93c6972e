#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The user's settings: typed values under fixed keys. A getter answers only
// when the stored value has its type, so "is it a Boolean" has an answer.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual std::optional<bool> boolValue(const QString &key) const = 0;
    virtual std::optional<QString> stringValue(const QString &key) const = 0;
    virtual std::optional<qint64> integerValue(const QString &key) const = 0;
    virtual std::optional<QByteArray> dataValue(const QString &key) const = 0;
    virtual std::optional<QStringList> stringListValue(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;

    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setInteger(const QString &key, qint64 value) = 0;
    virtual void setData(const QString &key, const QByteArray &value) = 0;
    virtual void setStringList(const QString &key, const QStringList &value) = 0;
    virtual void remove(const QString &key) = 0;

    // Writes between begin and end (nested groups count as one) may reach the
    // disk together, once, when the outermost group ends.
    virtual void beginWriteGroup() {}
    virtual void endWriteGroup() {}

    // Told, with the reason, when a save fails after the last one succeeded;
    // the values stay in memory. Called on the writing thread.
    using SaveFailureHandler = std::function<void(const QString &reason)>;
    virtual void setSaveFailureHandler(SaveFailureHandler handler) { (void)handler; }

    // Holds a write group for its lifetime.
    class WriteGroup {
    public:
        explicit WriteGroup(KeyValueStore &store) : m_store(store) { m_store.beginWriteGroup(); }
        ~WriteGroup() { m_store.endWriteGroup(); }
        WriteGroup(const WriteGroup &) = delete;
        WriteGroup &operator=(const WriteGroup &) = delete;

    private:
        KeyValueStore &m_store;
    };
};
