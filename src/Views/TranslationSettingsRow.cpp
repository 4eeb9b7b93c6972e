/*
 * Shows a drop-down of translation languages in a SettingsRow and speaks to its owner in language
 * codes, not indexes. Each entry carries its code as item data: a user's choice sends that code
 * out through selectionChanged(), and setSelection() searches for it to find the entry. The
 * colours sit in a style sheet as plain text, so applyTheme() builds the sheet anew on each theme
 * change. The sheet also removes the standard arrow, and LanguageMenu paints its chevrons in that
 * place.
 */
#include "Views/TranslationSettingsRow.h"

#include "Models/TranslationLanguageCatalog.h"
#include "Support/AppTheme.h"
#include "Views/SettingsRow.h"
#include "Views/ThemedLabel.h"

#include <QComboBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The pop-up menu with the up-and-down chevrons of a desktop pop-up button.
class LanguageMenu : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base class paints first, so the chevrons end up on top of the frame and text.
    void paintEvent(QPaintEvent *event) override
    {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::secondaryText(), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The centre lies within the 22 pixels the style sheet reserves for the drop-down. In a
        // menu 220 by 30 it is (207.5, 15), and the upper chevron runs from y 13.4 up to 10.2 and
        // back.
        const QPointF centre(width() - 12.5, height() / 2.0);
        const qreal w = 3.2, h = 2.2, gap = 1.6;
        painter.drawPolyline(
            QPolygonF{centre + QPointF(-w, -gap), centre + QPointF(0, -gap - h - 1), centre + QPointF(w, -gap)});
        painter.drawPolyline(
            QPolygonF{centre + QPointF(-w, gap), centre + QPointF(0, gap + h + 1), centre + QPointF(w, gap)});
    }
};

} // namespace

TranslationSettingsRow::TranslationSettingsRow(const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    menu = new LanguageMenu;
    menu->setAccessibleName(title);
    menu->setFixedWidth(220);
    menu->setMaxVisibleItems(16);
    // This entry has to stay at index 0, where setSelection() falls back to it.
    menu->addItem(QStringLiteral("Original language"), QString());
    for (const TranslationLanguage &language : TranslationLanguageCatalog::all())
        menu->addItem(language.displayName, language.code);

    auto *accessory = new QWidget;
    auto *accessoryLayout = new QHBoxLayout(accessory);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    accessoryLayout->addWidget(menu, 0, Qt::AlignRight);

    row = new SettingsRow(title, detail, Qt::AlignTop, accessory);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);

    // `activated` comes only from the user's choice, not from setCurrentIndex(), and also when the
    // same entry is chosen again.
    connect(menu, &QComboBox::activated, this,
            [this](int index) { Q_EMIT selectionChanged(menu->itemData(index).toString()); });
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

void TranslationSettingsRow::setDetail(const QString &detail)
{
    row->setDetail(detail);
}

QString TranslationSettingsRow::detail() const
{
    // The row may have no detail label, in which case the text is empty.
    return row->detailLabel() ? row->detailLabel()->text() : QString();
}

QString TranslationSettingsRow::selection() const
{
    return menu->currentData().toString();
}

// A code that is not in the list selects the first entry; findData() returns -1 for it, which
// would otherwise leave the menu blank. The blocker keeps the menu's index signals quiet
// meanwhile.
void TranslationSettingsRow::setSelection(const QString &code)
{
    const QSignalBlocker blocker(menu);
    const int index = menu->findData(code);
    menu->setCurrentIndex(index >= 0 ? index : 0);
}

void TranslationSettingsRow::applyTheme()
{
    // Places with the same number share a colour: %3 is the text in the field, in the list and in
    // its selected entry. A single arg() call fills them all in one pass. The list's background %5
    // is white in light mode and the secondary surface in dark mode.
    menu->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 7px; padding: 3px 8px;"
                       " color: %3; }"
                       "QComboBox:focus { border: 1px solid %4; }"
                       "QComboBox::drop-down { border: none; width: 22px; }"
                       "QComboBox::down-arrow { image: none; }"
                       "QComboBox QAbstractItemView { background: %5; color: %3; border: 1px solid %2;"
                       " selection-background-color: %6; selection-color: %3; outline: none; }")
            .arg(AppTheme::css(AppTheme::surfaceSecondary()), AppTheme::css(AppTheme::border()),
                 AppTheme::css(AppTheme::primaryText()), AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.6)),
                 AppTheme::css(AppTheme::isDarkMode() ? AppTheme::surfaceSecondary() : QColor(Qt::white)),
                 AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.18))));
}
