/*
 * Appends each part's delimiter, headers, blank line and content to one growing byte array, with
 * text encoded as UTF-8. The boundary given at construction goes into each delimiter, so the
 * request's Content-Type header must name the same one. finish() comes once, after the last part.
 */
#include "Support/MultipartFormDataBuilder.h"

#include <QUuid>

namespace {
const QByteArray crlf("\r\n");

QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8() + '"';
}
} // namespace

MultipartFormDataBuilder::MultipartFormDataBuilder(QString boundary) : m_boundary(std::move(boundary)) {}

void MultipartFormDataBuilder::addField(const QString &named, const QString &value)
{
    m_body += "--" + m_boundary.toUtf8() + crlf;
    m_body += "Content-Disposition: form-data; name=" + quoted(named) + crlf;
    m_body += crlf;
    m_body += value.toUtf8() + crlf;
}

void MultipartFormDataBuilder::addFile(const QString &named, const QString &filename, const QString &contentType,
                                       const QByteArray &data)
{
    m_body += "--" + m_boundary.toUtf8() + crlf;
    m_body += "Content-Disposition: form-data; name=" + quoted(named) + "; filename=" + quoted(filename) + crlf;
    m_body += "Content-Type: " + contentType.toUtf8() + crlf;
    m_body += crlf;
    m_body += data + crlf;
}

void MultipartFormDataBuilder::finish()
{
    // The trailing "--" marks the final delimiter: with boundary B the body ends in "--B--" and
    // CRLF.
    m_body += "--" + m_boundary.toUtf8() + "--" + crlf;
}

QString MultipartFormDataBuilder::freshBoundary()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
