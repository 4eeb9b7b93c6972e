/*
 * Turns a transcript's text and creation time into menu label strings. Titles are cut by grapheme
 * rather than by UTF-16 unit, and times are formatted by ICU, with Qt as the fallback.
 */
#include "Views/RecentDictationMenuItem.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

// Offsets (UTF-16) of the grapheme boundaries of `text`, starting with 0.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    // Holds one entry more than there are graphemes: "abc" gives 0, 1, 2, 3.
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        boundaries.append(finder.position());
    return boundaries;
}

} // namespace

QString RecentDictationMenuItem::titleText(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString title = text;
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(whitespace, QStringLiteral(" "));
    title = title.trimmed();
    if (title.isEmpty())
        return QStringLiteral("Untitled dictation");
    const QList<qsizetype> boundaries = graphemeBoundaries(title);
    const qsizetype characters = boundaries.size() - 1;
    // Entry 29 is the offset just after the 29th character, so 31 characters become 29 plus the
    // ellipsis, while 30 stay whole. Trimming again avoids a space before the ellipsis.
    if (characters >= 31)
        return title.left(boundaries[29]).trimmed() + QChar(0x2026);
    return title;
}

QString RecentDictationMenuItem::timeText(const QDateTime &createdAt, const QLocale &locale)
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    if (!format)
        return locale.toString(createdAt.time(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(UDate(createdAt.toMSecsSinceEpoch()), text);
    // The length is passed explicitly because ICU's buffer need not be null-terminated; QString
    // copies the characters.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
