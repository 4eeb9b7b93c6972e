#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

// A folder where no file can grow any more: a small tmpfs filled to the brim
// when this process may mount one, else a file-size limit on this process
// (writes past `sizeLimit` bytes fail with EFBIG instead of a signal).
class FullDisk {
public:
    FullDisk(const QString &folder, qint64 sizeLimit) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k,mode=0755") == 0;
        if (!m_mounted) {
            ::getrlimit(RLIMIT_FSIZE, &m_savedLimit);
            m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            m_sizeLimit = sizeLimit;
        }
    }
    ~FullDisk()
    {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
            std::signal(SIGXFSZ, m_savedHandler);
        }
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Call once the files that should fit are in place.
    void fill()
    {
        if (m_mounted) {
            QFile filler(QDir(m_folder).filePath(QStringLiteral(".filler")));
            filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            for (const qint64 size : {4096, 1}) {
                const QByteArray block(size, 'x');
                while (filler.write(block) == size) {
                }
            }
        } else {
            rlimit limit = m_savedLimit;
            limit.rlim_cur = rlim_t(m_sizeLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    bool isTmpfs() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
    rlimit m_savedLimit{};
    void (*m_savedHandler)(int) = SIG_DFL;
    qint64 m_sizeLimit = 0;
};
