#pragma once

#include <QByteArray>
#include <QString>

// Builds a multipart/form-data body in memory. Parts are appended in order,
// written as given (nothing escaped), and finish() closes the body.
class MultipartFormDataBuilder {
public:
    explicit MultipartFormDataBuilder(QString boundary);

    const QString &boundary() const { return m_boundary; }
    const QByteArray &body() const { return m_body; }

    void addField(const QString &named, const QString &value);
    void addFile(const QString &named, const QString &filename, const QString &contentType, const QByteArray &data);
    void finish();

    // A new random UUID in upper-case canonical form.
    static QString freshBoundary();

private:
    QString m_boundary;
    QByteArray m_body;
};
