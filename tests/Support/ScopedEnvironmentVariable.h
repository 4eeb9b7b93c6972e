#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for its lifetime, then puts back what was
// there (or its absence).
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char *name, const QByteArray &value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironmentVariable()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

    void set(const QByteArray &value) const { qputenv(m_name, value); }

private:
    const char *m_name;
    QByteArray m_saved;
};
