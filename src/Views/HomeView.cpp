/*
 * Builds the home page from four parts, a header, quick access, usage and recent transcripts, and
 * keeps them in step with the model. The make methods create widgets and store those that change
 * later; each update method then reads the model afresh and writes into them. The constructor runs
 * the make methods first, connects one model signal to each update method, and finally calls all
 * four so the page starts filled. Texts come from small helpers that work from their arguments
 * alone. The usage tiles are arranged by a grid of their own, and transcript rows are reused from
 * one update to the next.
 */
#include "Views/HomeView.h"

#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/HomeStatisticMetricCard.h"
#include "Views/InlineNotice.h"
#include "Views/SettingsDivider.h"
#include "Views/SettingsRow.h"
#include "Views/SettingsSection.h"
#include "Views/SettingsSurface.h"
#include "Views/ShortcutBadge.h"
#include "Views/StatusPill.h"
#include "Views/ThemedLabel.h"
#include "Views/TranscriptEntryRow.h"
#include "Views/ViewportSurface.h"

#include <QHBoxLayout>
#include <QHash>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <vector>

// The usage tiles in as many columns of 180 to 220 as fit, 14 apart, from the left.
class HomeView::MetricGrid : public QWidget {
public:
    // The grid takes over the tiles as children and positions them in resizeEvent, without a
    // layout.
    explicit MetricGrid(QList<QWidget *> cards) : tiles(std::move(cards))
    {
        for (QWidget *tile : tiles)
            tile->setParent(this);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int columns = columnCount(width);
        // Division rounded up: 3 tiles in 2 columns give (3 + 1) / 2 = 2 rows. With no tiles both
        // the rows and the height come to 0.
        const int rows = (int(tiles.size()) + columns - 1) / columns;
        return rows * tileHeight() + std::max(0, rows - 1) * spacing;
    }
    QSize sizeHint() const override
    {
        // Room for three columns at their widest: 3 * 220 + 2 * 14 = 688.
        const int width = 3 * maximumColumn + 2 * spacing;
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override { return QSize(minimumColumn, heightForWidth(minimumColumn)); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int columns = columnCount(width());
        // At a width of 400 there are 2 columns of (400 - 14) / 2 = 193. At 500 there are still 2,
        // and their 243 is held to 220, which leaves the rest free on the right.
        const int columnWidth = std::min(maximumColumn, std::max(1, (width() - (columns - 1) * spacing) / columns));
        for (int index = 0; index < tiles.size(); ++index) {
            const int row = index / columns, column = index % columns;
            tiles[index]->setGeometry(column * (columnWidth + spacing), row * (tileHeight() + spacing), columnWidth,
                                      tileHeight());
        }
    }

private:
    static constexpr int minimumColumn = 180;
    static constexpr int maximumColumn = 220;
    static constexpr int spacing = 14;

    // One gap is added to the width because n columns have n - 1 gaps between them. A width of 374
    // gives 388 / 194 = 2 columns, 373 gives just 1. A narrower grid still has one, so callers can
    // divide by the result.
    static int columnCount(int width) { return std::max(1, (width + spacing) / (minimumColumn + spacing)); }
    // The first tile's height serves for the whole grid, so the tiles are expected to ask for the
    // same height.
    int tileHeight() const { return tiles.isEmpty() ? 0 : tiles.first()->sizeHint().height(); }

    QList<QWidget *> tiles;
};

// subtitleText runs here before the fields of this class are set, so it must go on using nothing
// but its argument.
HomeView::HomeView(AppModel &model, AppUpdater &appUpdater, QWidget *parent)
    : DetailPage(QStringLiteral("Zorvan"), subtitleText(model.triggerDisplay()), false, 760, parent), model(model),
      appUpdater(appUpdater)
{
    addContent(makeHeader());
    addContent(makeQuickAccessSection());
    addContent(makeUsageSection());
    addContent(makeTranscriptSection());
    // Takes up spare height, so the sections stay together at the top of a tall page.
    contentLayout()->addStretch(1);

    connect(&model, &AppModel::currentInputLanguageHintChanged, this, &HomeView::updateLanguage);
    connect(&model, &AppModel::typingStatisticsChanged, this, &HomeView::updateUsage);
    connect(&model, &AppModel::recentTranscriptsChanged, this, &HomeView::updateTranscripts);
    connect(&model, &AppModel::hasAvailableAppUpdateChanged, this, &HomeView::updateUpdateButton);
    updateLanguage();
    updateUsage();
    updateTranscripts();
    updateUpdateButton();
}

QString HomeView::subtitleText(const QString &trigger)
{
    return QStringLiteral("Hold ") + trigger + QStringLiteral(" or press ") + trigger +
           QStringLiteral(" + Space to dictate. Usage and recent inserts stay here.");
}

QString HomeView::noticeText(const QString &trigger)
{
    return QStringLiteral("No inserts yet. Hold ") + trigger + QStringLiteral(" or press ") + trigger +
           QStringLiteral(" + Space in a text field to start tracking usage.");
}

// A code of "en" is shown as "EN".
QString HomeView::languageBadgeText(const std::optional<InputLanguageHint> &hint)
{
    return hint ? hint->code.toUpper() : QStringLiteral("Set input");
}

QString HomeView::languageDetailText(const std::optional<InputLanguageHint> &hint)
{
    if (!hint)
        return QStringLiteral("Follows the current input language.");
    return hint->displayName + QStringLiteral(" \u00B7 Follows the current input language.");
}

QString HomeView::transcriptSummaryText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" saved");
}

QString HomeView::formattedCount(qint64 count, const QLocale &locale)
{
    // Works on a copy of the locale with digit grouping forced on, even if the caller's locale
    // leaves it out: 12345 becomes "12,345" in US English.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(count);
}

QString HomeView::estimatedTimeSavedText(qint64 typedWordCount, const QLocale &locale)
{
    if (typedWordCount < 1)
        return QStringLiteral("0 sec");
    const double w = double(typedWordCount);
    const double minutes = w / 40.0 - w / 130.0;
    const double seconds = minutes * 60.0;
    if (seconds < 60.0)
        return QString::number(qint64(std::round(seconds))) + QStringLiteral(" sec");

    // Days, hours and minutes; at most the two largest non-zero units.
    const qint64 totalMinutes = qint64(std::floor(seconds / 60.0));
    // 100000 words give 1730 whole minutes, which split into 1 day, 4 hours and 50 minutes; the
    // loop below keeps the day and the hours.
    const qint64 values[3] = {totalMinutes / 1440, (totalMinutes % 1440) / 60, totalMinutes % 60};
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    for (int index = 0; index < 3 && measures.size() < 2 && U_SUCCESS(status); ++index) {
        // Zero units are skipped without using up one of the two places, so 1445 minutes become 1
        // day and 5 minutes.
        if (values[index] == 0)
            continue;
        icu::MeasureUnit *unit = index == 0   ? icu::MeasureUnit::createDay(status)
                                 : index == 1 ? icu::MeasureUnit::createHour(status)
                                              : icu::MeasureUnit::createMinute(status);
        // The Measure adopts the unit created above and frees it, so it must not be deleted here.
        measures.emplace_back(icu::Formattable(int64_t(values[index])), unit, status);
    }
    QString result;
    if (!measures.empty() && U_SUCCESS(status)) {
        // ICU words and joins the units in the short form of the given locale; seconds, handled
        // earlier, are always written in English.
        icu::MeasureFormat format(icu::Locale(locale.name().toUtf8().constData()), UMEASFMT_WIDTH_SHORT, status);
        icu::UnicodeString text;
        icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
        format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
        // Both ICU and QString hold UTF-16 units, so the buffer can be read as QChar; the length
        // is passed along, so no terminator is needed.
        if (U_SUCCESS(status))
            result = QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
    }
    // An error in any ICU step leaves the result empty and ends in this fallback.
    return result.isEmpty() ? QStringLiteral("0 sec") : result;
}

QWidget *HomeView::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(0);

    auto *titles = new QWidget;
    auto *titleStack = new QVBoxLayout(titles);
    titleStack->setContentsMargins(0, 0, 0, 0);
    titleStack->setSpacing(3);
    auto *wordmark = new ThemedLabel(QStringLiteral("Zorvan"), AppTheme::heroTitle());
    wordmark->setAccessibleName(QStringLiteral("Zorvan"));
    titleStack->addWidget(wordmark);
    titleStack->addWidget(new ThemedLabel(subtitleText(model.triggerDisplay()), AppTheme::rowDetail(),
                                          ThemedLabel::Foreground::secondary, true));
    row->addWidget(titles, 1, Qt::AlignTop);
    row->addSpacing(16);

    // Whether the button shows is decided in updateUpdateButton, which the constructor calls once
    // the sections exist.
    update = new CapsuleButton(QStringLiteral("Update"), CapsuleButton::Kind::borderedProminent,
                               CapsuleButton::Size::regular);
    connect(update, &QPushButton::clicked, this, [this] { appUpdater.updaterController().checkForUpdates(); });
    row->addWidget(update, 0, Qt::AlignTop);
    return header;
}

QWidget *HomeView::makeQuickAccessSection()
{
    auto *section = new SettingsSection(QStringLiteral("Quick access"), std::nullopt, false);
    auto *surface = new SettingsSurface;
    surface->addContent(new SettingsRow(QStringLiteral("Push to talk"),
                                        QStringLiteral("Hold Fn to record, or press Fn + Space to start and stop."),
                                        Qt::AlignVCenter, new ShortcutBadge(model.triggerDisplay(), 64)));
    surface->addContent(new SettingsDivider);
    // The badge and its row are kept because updateLanguage rewrites both when the input language
    // changes.
    languageShortcut = new ShortcutBadge(languageBadgeText(model.currentInputLanguageHint()), 64);
    language = new SettingsRow(QStringLiteral("Input language"), languageDetailText(model.currentInputLanguageHint()),
                               Qt::AlignVCenter, languageShortcut);
    surface->addContent(language);
    section->addContent(surface);
    return section;
}

QWidget *HomeView::makeUsageSection()
{
    auto *section =
        new SettingsSection(QStringLiteral("Usage"), QStringLiteral("Lifetime totals for completed inserts."), false);
    auto *surface = new SettingsSurface;
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);

    // The cards start empty and get their numbers from updateUsage.
    characters = new HomeStatisticMetricCard(QStringLiteral("Characters"), QString());
    words = new HomeStatisticMetricCard(QStringLiteral("Words"), QString());
    timeSaved = new HomeStatisticMetricCard(QStringLiteral("Time saved"), QString());
    // The grid becomes the parent of the three cards; the fields merely point to them.
    stack->addWidget(new MetricGrid({characters, words, timeSaved}));
    stack->addWidget(new ThemedLabel(QStringLiteral("Characters include spaces and punctuation."),
                                     AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
    usageNotice = new InlineNotice(noticeText(model.triggerDisplay()));
    stack->addWidget(usageNotice);
    surface->addContent(body);
    section->addContent(surface);
    return section;
}

QWidget *HomeView::makeTranscriptSection()
{
    // The 5 is part of the text and limits nothing: updateTranscripts lists as many entries as the
    // model holds.
    auto *section =
        new SettingsSection(QStringLiteral("Recent dictation"),
                            QStringLiteral("Latest ") + QString::number(5) + QStringLiteral(" inserts."), false);
    // Long transcripts make a tall card: it is drawn only where it can be seen.
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new ThemedLabel(QStringLiteral("History"), AppTheme::rowTitle()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    summary = new StatusPill(QString(), StatusPill::Tone::active);
    row->addWidget(summary);
    clear = new CapsuleButton(QStringLiteral("Clear"), CapsuleButton::Kind::bordered);
    connect(clear, &QPushButton::clicked, this, [this] { model.clearTranscript(); });
    row->addWidget(clear);
    stack->addWidget(header);
    stack->addWidget(new SettingsDivider);

    // The rows have a layout of their own, so updateTranscripts can empty it without touching the
    // header above.
    auto *list = new QWidget;
    transcriptList = new QVBoxLayout(list);
    transcriptList->setContentsMargins(0, 0, 0, 0);
    transcriptList->setSpacing(0);
    auto *empty = new ThemedLabel(QStringLiteral("Your next dictation appears here."), AppTheme::body(),
                                  ThemedLabel::Foreground::secondary, true);
    empty->setContentsMargins(16, 18, 16, 18);
    emptyTranscripts = empty;
    transcriptList->addWidget(emptyTranscripts);
    stack->addWidget(list);

    section->addContent(new ViewportSurface(content));
    return section;
}

void HomeView::updateLanguage()
{
    const auto &hint = model.currentInputLanguageHint();
    languageShortcut->setText(languageBadgeText(hint));
    language->setDetail(languageDetailText(hint));
}

void HomeView::updateUsage()
{
    const auto &statistics = model.typingStatistics();
    characters->setValue(formattedCount(statistics.typedCharacterCount));
    words->setValue(formattedCount(statistics.typedWordCount));
    // The time is estimated from words, not characters.
    timeSaved->setValue(estimatedTimeSavedText(statistics.typedWordCount));
    // The hint to start dictating goes away with the first counted character.
    usageNotice->setVisible(statistics.typedCharacterCount < 1);
}

// Empties the list's layout and fills it again in the model's order, carrying over the rows that
// still apply. Going from a, b to c, a drops b and the old divider, keeps the row of a and makes
// one for c.
void HomeView::updateTranscripts()
{
    const auto &transcripts = model.recentTranscripts();
    summary->setText(transcriptSummaryText(transcripts.size()));
    clear->setEnabled(!transcripts.isEmpty());

    // Rows of entries still listed stay as they are, text layout included;
    // only the rows that came or went are made or dropped.
    QHash<QUuid, TranscriptEntryRow *> kept;
    while (QLayoutItem *item = transcriptList->takeAt(0)) {
        QWidget *widget = item->widget();
        // Deleting the layout item leaves its widget alive and still a child of the list, so a row
        // can be added back further down.
        delete item;
        if (widget == emptyTranscripts)
            continue;
        // Dividers fail this cast, so they are dropped with the outdated rows and made anew.
        auto *row = qobject_cast<TranscriptEntryRow *>(widget);
        // Entries are compared as a whole here, not just by id, so an entry that no longer equals
        // the listed one gets a new row.
        if (row && transcripts.contains(row->entry())) {
            kept.insert(row->entry().id, row);
            continue;
        }
        // Hidden at once, because the deletion waits for the event loop and the widget would
        // otherwise stay visible outside the layout.
        widget->hide();
        widget->deleteLater();
    }
    emptyTranscripts->setVisible(transcripts.isEmpty());
    if (transcripts.isEmpty()) {
        // The empty text is in the layout only while there are no transcripts; the rest of the
        // time it waits hidden as a child of the list.
        transcriptList->addWidget(emptyTranscripts);
        return;
    }
    for (qsizetype index = 0; index < transcripts.size(); ++index) {
        if (index > 0)
            transcriptList->addWidget(new SettingsDivider);
        // The copy is captured by the row's copy action, which therefore works on its own entry
        // whatever happens to the model's list.
        const AppModel::TranscriptEntry entry = transcripts[index];
        TranscriptEntryRow *row = kept.value(entry.id);
        // A kept row may have moved, for example from first to second, so it is told again whether
        // it is the latest.
        if (row)
            row->setLatest(index == 0);
        else {
            row = new TranscriptEntryRow(entry, index == 0, [this, entry] { model.copyTranscript(entry); });
            // Laid out first at the list's width, the row measures its text once.
            row->resize(transcriptList->parentWidget()->width(), row->height());
        }
        transcriptList->addWidget(row);
    }
}

void HomeView::updateUpdateButton()
{
    update->setVisible(model.hasAvailableAppUpdate());
}

QPushButton *HomeView::clearButton() const
{
    return clear;
}

QPushButton *HomeView::updateButton() const
{
    return update;
}

// Counts what is in the layout, where dividers and the empty text fail the cast. Rows waiting for
// deletion have already been taken out and do not count.
int HomeView::transcriptRowCount() const
{
    int rows = 0;
    for (int index = 0; index < transcriptList->count(); ++index)
        if (qobject_cast<TranscriptEntryRow *>(transcriptList->itemAt(index)->widget()))
            ++rows;
    return rows;
}
