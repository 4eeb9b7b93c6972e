/*
 * Checks the exact bytes of a multipart form body holding one field and one file, and the format
 * and uniqueness of generated boundaries.
 */
#include "Support/MultipartFormDataBuilder.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(MultipartFormDataBuilderTest, WritesPartsByteForByteWithoutEscaping)
{
    MultipartFormDataBuilder builder(QStringLiteral("B-1"));
    EXPECT_TRUE(builder.body().isEmpty());
    builder.addField(QStringLiteral("na\"me"), QString::fromUtf8("wert ü\r\n"));
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // literal at once.
    builder.addFile(QStringLiteral("file"), QStringLiteral("a b.m4a"), QStringLiteral("audio/m4a"),
                    QByteArray("\x00\x01\r\n", 4));
    builder.finish();

    // The field's own line break stays in its value and is followed by the one that ends the part,
    // hence two in a row. The quote in the name is written as it is.
    const QByteArray expected = QByteArray("--B-1\r\n"
                                           "Content-Disposition: form-data; name=\"na\"me\"\r\n"
                                           "\r\n"
                                           "wert \xC3\xBC\r\n\r\n"
                                           "--B-1\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; filename=\"a b.m4a\"\r\n"
                                           "Content-Type: audio/m4a\r\n"
                                           "\r\n") +
                                QByteArray("\x00\x01\r\n", 4) +
                                QByteArray("\r\n"
                                           "--B-1--\r\n");
    EXPECT_EQ(builder.body(), expected);
    EXPECT_EQ(builder.boundary(), "B-1");
}

TEST(MultipartFormDataBuilderTest, FreshBoundariesAreUpperCaseUUIDsThatNeverRepeat)
{
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString boundary = MultipartFormDataBuilder::freshBoundary();
        EXPECT_TRUE(canonical.match(boundary).hasMatch()) << boundary.toStdString();
        // The set drops duplicates, so a size of 100 proves that no boundary came twice.
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 100);
}
