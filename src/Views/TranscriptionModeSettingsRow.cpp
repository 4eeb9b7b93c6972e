/*
 * Offers one button per transcription mode inside a SettingsRow and reports clicks. A click only
 * emits selectionChanged(); the highlight moves when the owner answers with setSelection(), which
 * updates `current` and each button's style. The lists `buttons` and `styles` are filled together
 * in the order of TranscriptionMode::allCases, and the lookups by index depend on that order.
 */
#include "Views/TranscriptionModeSettingsRow.h"

#include "Support/AppTheme.h"
#include "Views/SettingsRow.h"
#include "Views/TranscriptionModeOptionButtonStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString transcriptionModelName(TranscriptionMode mode)
{
    return mode == TranscriptionMode::moreAccurate ? QStringLiteral("gpt-4o-transcribe")
                                                   : QStringLiteral("gpt-4o-mini-transcribe");
}

} // namespace

QString TranscriptionModeSettingsRow::label(TranscriptionMode mode)
{
    return mode == TranscriptionMode::moreAccurate ? QStringLiteral("Quality") : QStringLiteral("Speed");
}

QString TranscriptionModeSettingsRow::helpText(TranscriptionMode mode)
{
    // For moreAccurate this reads "Quality uses gpt-4o-transcribe."
    return label(mode) + QStringLiteral(" uses ") + transcriptionModelName(mode) + QStringLiteral(".");
}

TranscriptionModeSettingsRow::TranscriptionModeSettingsRow(const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    auto *accessory = new QWidget;
    accessory->setFixedWidth(220);
    auto *choices = new QHBoxLayout(accessory);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(8);
    choices->addStretch(1);

    QFont labelFont = AppTheme::body();
    labelFont.setWeight(QFont::Medium);
    const QFontMetrics metrics(labelFont);
    for (TranscriptionMode::Value value : TranscriptionMode::allCases) {
        const TranscriptionMode mode(value);
        auto *optionButton = new QPushButton(label(mode));
        optionButton->setFont(labelFont);
        optionButton->setToolTip(helpText(mode));
        optionButton->setAccessibleName(label(mode));
        // In a dialog, Return would otherwise press an option button that has the focus or comes
        // first.
        optionButton->setAutoDefault(false);
        optionButton->setCursor(Qt::PointingHandCursor);
        optionButton->setFocusPolicy(Qt::TabFocus);
        const int labelWidth = std::max(78, metrics.horizontalAdvance(label(mode)));
        // Labels up to 78 wide give a button of 78 + 28 = 106. Two of these and the spacing of 8
        // fill the accessory's 220 exactly, so a wider label or a third mode needs a wider
        // accessory.
        optionButton->setFixedSize(labelWidth + 2 * 14, metrics.height() + 2 * 7);
        // The style belongs to its button; the list only refers to it. `current` still has its
        // initial value here, so the fast mode starts out highlighted.
        styles.append(new TranscriptionModeOptionButtonStyle(optionButton, mode == current));
        buttons.append(optionButton);
        choices->addWidget(optionButton);
        connect(optionButton, &QPushButton::clicked, this, [this, mode] { Q_EMIT selectionChanged(mode); });
    }

    auto *row = new SettingsRow(title, detail, Qt::AlignTop, accessory);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
}

// Emits nothing, so the owner can call it in answer to selectionChanged() without a loop.
void TranscriptionModeSettingsRow::setSelection(TranscriptionMode mode)
{
    current = mode;
    for (qsizetype i = 0; i < styles.size(); ++i)
        styles[i]->setIsSelected(TranscriptionMode(TranscriptionMode::allCases[size_t(i)]) == mode);
}

QPushButton *TranscriptionModeSettingsRow::button(TranscriptionMode mode) const
{
    // Expects moreAccurate at index 1 of allCases and the other mode at 0. value() returns null
    // for an index outside the list.
    return buttons.value(mode == TranscriptionMode::moreAccurate ? 1 : 0);
}

TranscriptionModeOptionButtonStyle *TranscriptionModeSettingsRow::buttonStyle(TranscriptionMode mode) const
{
    return styles.value(mode == TranscriptionMode::moreAccurate ? 1 : 0);
}
