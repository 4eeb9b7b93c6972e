/*
 * Keeps the short transcript history and the running typing totals. The history and statistics
 * updates are pure functions that take the old value and return a new one; the members around them
 * store the result, save it or set the status message. Blank text changes neither the history nor
 * the totals.
 */
#include "Stores/AppModel.h"

#include "Platform/Clock.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Pasteboard.h"

#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

namespace {

// Counts the new entry too, so at most four older ones are kept.
constexpr qsizetype transcriptHistoryLimit = 5;

// The finder starts at position 0 and each step ends one user-visible character; at the end it
// returns -1. An "e" followed by a combining accent is two code units but counts as 1, and empty
// text gives 0.
qint64 graphemeClusterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QList<AppModel::TranscriptEntry> AppModel::updatedTranscriptHistory(const QList<TranscriptEntry> &history,
                                                                    const QString &text, const QDateTime &now)
{
    if (text.trimmed().isEmpty())
        return history;
    // Newest first, with the text stored untrimmed. Given five entries, the new one goes in front,
    // the first four follow and the oldest drops out. Repeated text is not merged, as each entry
    // gets its own id.
    QList<TranscriptEntry> result{{QUuid::createUuid(), text, now}};
    result.append(history.mid(0, transcriptHistoryLimit - 1));
    return result;
}

AppModel::TypingStatistics AppModel::updatedTypingStatistics(const TypingStatistics &statistics,
                                                             const QString &withInsertedTranscript)
{
    if (withInsertedTranscript.trimmed().isEmpty())
        return statistics;
    TypingStatistics result = statistics;
    result.typedCharacterCount += graphemeClusterCount(withInsertedTranscript);
    result.typedWordCount += wordCount(withInsertedTranscript);
    return result;
}

// Counts the steps from white space into other text, so "  hi  there" gives 2 and "a-b" gives 1.
// Text written without spaces counts as a single word.
qint64 AppModel::wordCount(const QString &text)
{
    qint64 count = 0;
    bool inWord = false;
    for (qsizetype index = 0; index < text.size();) {
        char32_t codePoint = text.at(index).unicode();
        qsizetype length = 1;
        // A valid surrogate pair is judged as one code point and skipped whole; an unpaired
        // surrogate is taken by itself.
        if (QChar::isHighSurrogate(codePoint) && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            length = 2;
        }
        const bool isWhiteSpace = u_hasBinaryProperty(UChar32(codePoint), UCHAR_WHITE_SPACE);
        if (!isWhiteSpace && !inWord)
            ++count;
        inWord = !isWhiteSpace;
        index += length;
    }
    return count;
}

void AppModel::recordInsertedTranscript(const QString &text)
{
    // Set before saving, because persistTypingStatistics reads the member.
    setTypingStatistics(updatedTypingStatistics(m_typingStatistics, text));
    persistTypingStatistics();
}

void AppModel::persistTypingStatistics()
{
    // Both totals in one save of the settings file.
    const KeyValueStore::WriteGroup group(*m_environment.keyValueStore);
    m_environment.keyValueStore->setInteger(QStringLiteral("typedCharacterCount"),
                                            m_typingStatistics.typedCharacterCount);
    m_environment.keyValueStore->setInteger(QStringLiteral("typedWordCount"), m_typingStatistics.typedWordCount);
}

void AppModel::copyTranscript(const TranscriptEntry &entry)
{
    m_environment.pasteboard->clearContents();
    m_environment.pasteboard->writeString(entry.text);
    // Compared by id, so an older entry with the same text still counts as saved, not newest.
    const bool isNewest = !m_recentTranscripts.isEmpty() && m_recentTranscripts.first().id == entry.id;
    setStatusMessage(isNewest ? QStringLiteral("Transcript copied to the clipboard.")
                              : QStringLiteral("Saved transcript copied to the clipboard."));
}

void AppModel::clearTranscript()
{
    // The typing totals are not reset here.
    setRecentTranscripts({});
    setErrorMessage(std::nullopt);
    setStatusMessage(defaultStatusMessage());
}
