/*
 * Declares a page that shows data from an AppModel and an AppUpdater, both held by reference, so
 * they must outlive it. Private functions come in two groups: those returning a QWidget build a
 * section, and the update functions bring one part of the page in line with its source. The
 * wording sits in static functions that take plain values, so it can be checked without a page or
 * a model.
 */
#pragma once

#include "Services/InputLanguageHint.h"

#include <QLocale>
#include <QString>
#include <optional>

#include "Views/DetailPage.h"

class AppModel;
class AppUpdater;
class CapsuleButton;
class HomeStatisticMetricCard;
class InlineNotice;
class QVBoxLayout;
class SettingsRow;
class ShortcutBadge;
class StatusPill;
class QPushButton;

// The Home page: the trigger shortcut, the input language, lifetime usage
// with the time saved, and the transcripts of this session.
class HomeView : public DetailPage {
    Q_OBJECT
public:
    HomeView(AppModel &model, AppUpdater &appUpdater, QWidget *parent = nullptr);

    // The hint is optional in both language texts, so the case with no hint has to yield a text
    // too.
    static QString languageBadgeText(const std::optional<InputLanguageHint> &hint);
    static QString languageDetailText(const std::optional<InputLanguageHint> &hint);
    static QString transcriptSummaryText(qsizetype count);
    // The default QLocale() is evaluated at each call, so it follows the application's default
    // locale at that moment; pass a fixed locale for output that must not vary.
    static QString estimatedTimeSavedText(qint64 typedWordCount, const QLocale &locale = QLocale());
    static QString formattedCount(qint64 count, const QLocale &locale = QLocale());
    static QString subtitleText(const QString &trigger);
    static QString noticeText(const QString &trigger);

    // The parts that follow the model, for the tests and the screenshots.
    HomeStatisticMetricCard *characterTile() const { return characters; }
    HomeStatisticMetricCard *wordTile() const { return words; }
    HomeStatisticMetricCard *timeSavedTile() const { return timeSaved; }
    InlineNotice *notice() const { return usageNotice; }
    StatusPill *summaryPill() const { return summary; }
    // Not inline like its neighbours: CapsuleButton is only forward-declared here, and turning its
    // pointer into a QPushButton pointer needs the full class.
    QPushButton *clearButton() const;
    QPushButton *updateButton() const;
    ShortcutBadge *languageBadge() const { return languageShortcut; }
    SettingsRow *languageRow() const { return language; }
    int transcriptRowCount() const;

private:
    class MetricGrid;

    QWidget *makeHeader();
    QWidget *makeQuickAccessSection();
    QWidget *makeUsageSection();
    QWidget *makeTranscriptSection();

    void updateLanguage();
    void updateUsage();
    void updateTranscripts();
    void updateUpdateButton();

    AppModel &model;
    AppUpdater &appUpdater;

    // This name hides an inherited function such as QWidget::update() inside the class, so a
    // repaint request has to be written with the base class name.
    CapsuleButton *update = nullptr;
    SettingsRow *language = nullptr;
    ShortcutBadge *languageShortcut = nullptr;
    HomeStatisticMetricCard *characters = nullptr;
    HomeStatisticMetricCard *words = nullptr;
    HomeStatisticMetricCard *timeSaved = nullptr;
    InlineNotice *usageNotice = nullptr;
    StatusPill *summary = nullptr;
    CapsuleButton *clear = nullptr;
    QVBoxLayout *transcriptList = nullptr;
    QWidget *emptyTranscripts = nullptr;
};
