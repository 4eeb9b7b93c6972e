/*
 * Builds one transcript card: a top line with pill, time and Copy button, and the wrapped text
 * below. The widgets are filled once from the entry, and a copy of it is kept for entry().
 * Afterwards only the pill changes, shown or hidden by setLatest(), and its hidden flag is the
 * sole record of whether the row is the latest.
 */
#include "Views/TranscriptEntryRow.h"

#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"
#include "Views/WrappedTextLabel.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

TranscriptEntryRow::TranscriptEntryRow(const AppModel::TranscriptEntry &entry, bool isLatest,
                                       std::function<void()> onCopy, QWidget *parent)
    : QWidget(parent), shown(entry)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    // A hidden pill takes no room and no spacing in the row.
    latestPill = new StatusPill(QStringLiteral("Latest"), StatusPill::Tone::active);
    if (!isLatest)
        latestPill->hide();
    top->addWidget(latestPill);
    top->addWidget(new ThemedLabel(formattedCreatedAt(entry.createdAt, QLocale()), AppTheme::rowDetail(),
                                   ThemedLabel::Foreground::secondary),
                   0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addSpacing(2);
    copy = new CapsuleButton(QStringLiteral("Copy"), CapsuleButton::Kind::bordered);
    // The callback moves into the connection and lives as long as it does; an empty one makes the
    // click do nothing.
    connect(copy, &QPushButton::clicked, this, [onCopy = std::move(onCopy)] {
        if (onCopy)
            onCopy();
    });
    top->addWidget(copy);
    // Adding the line to the outer layout makes this row the parent of the widgets in it.
    stack->addLayout(top);

    auto *text = new WrappedTextLabel(entry.text, AppTheme::body());
    text->setCursor(Qt::IBeamCursor);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(text);
}

bool TranscriptEntryRow::isLatest() const
{
    // isVisible() would be false as long as the row itself is not on screen; isHidden() tells only
    // whether the pill was hidden.
    return !latestPill->isHidden();
}

void TranscriptEntryRow::setLatest(bool latest)
{
    latestPill->setVisible(latest);
}

// Lets ICU format a medium date with a short time, and falls back to Qt's short format if ICU
// gives no formatter.
QString TranscriptEntryRow::formattedCreatedAt(const QDateTime &createdAt, const QLocale &locale)
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    if (!format)
        return locale.toString(createdAt, QLocale::ShortFormat);
    icu::UnicodeString text;
    // Both sides count milliseconds since the epoch, so the value needs no scaling.
    format->format(UDate(createdAt.toMSecsSinceEpoch()), text);
    // Both string types hold UTF-16, so length() fits as it is; the QString copies the characters
    // before `text` goes away.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
