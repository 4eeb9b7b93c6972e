/*
 * Combines a list of sections with a separately pinned settings row and makes the two behave as
 * one selection. A click or key press only emits selectionRequested; setSelection() is what
 * records the choice and marks the matching row. A flag silences the list's own signal while
 * setSelection() changes it, so updates from outside are not reported back as requests. An event
 * filter joins the two parts for keyboard use, and applyTheme() renews the colours and icons,
 * which are fixed when set.
 */
#include "Views/SidebarView.h"

#include "Support/AppTheme.h"
#include "Views/SidebarPinnedRow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Holds each item's section as an int, so rows are matched by section and not by position or
// label.
constexpr int sectionRole = Qt::UserRole + 1;

// Draws a list row as symbol and label 10 apart; the style sheet draws the
// row's highlight and gives its padding.
class SidebarListRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Only the item's panel is left to the style; symbol and text are drawn below at fixed
        // positions.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, widget);

        // 10 in from the row's edge, as in the pinned row.
        const QRect symbol(option.rect.left() + 10, option.rect.top() + (option.rect.height() - 16) / 2, 16, 16);
        row.icon.paint(painter, symbol);
        // right() is the last pixel inside a QRect, hence the extra 1. In a row from 0 to 199 the
        // symbol covers 10 to 25 and the label starts at 36 with a width of 154, leaving 10 free
        // on the right.
        const QRect label(symbol.right() + 1 + 10, option.rect.top(), option.rect.right() - symbol.right() - 10 - 10,
                          option.rect.height());
        painter->save();
        painter->setFont(row.font);
        painter->setPen(row.palette.color(QPalette::Text));
        painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                          row.fontMetrics.elidedText(row.text, Qt::ElideRight, label.width()));
        // The list takes focus from the keyboard only; its current row shows it.
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(AppTheme::focusRingPen());
            // The bottom is drawn in by 3 rather than 1 because the style sheet keeps a 2 pixel
            // margin below each row.
            painter->drawPath(AppTheme::continuousRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -3), 8));
        }
        painter->restore();
    }
};
} // namespace

SidebarView::SidebarView(QWidget *parent) : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    sectionList = new QListWidget;
    sectionList->setFrameShape(QFrame::NoFrame);
    sectionList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Reached by Tab and moved through by the arrow keys; a click does not take
    // the focus away from the page.
    sectionList->setFocusPolicy(Qt::TabFocus);
    sectionList->setIconSize(QSize(16, 16));
    sectionList->setFont(AppTheme::systemFont(14, QFont::Medium));
    sectionList->setTextElideMode(Qt::ElideRight);
    sectionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionList->setCursor(Qt::PointingHandCursor);
    sectionList->setItemDelegate(new SidebarListRowDelegate(sectionList));
    for (AppSection section : {AppSection(AppSection::home), AppSection(AppSection::dictionary)}) {
        auto *item = new QListWidgetItem(label(section));
        item->setData(sectionRole, int(section.value()));
        // The width of 0 is no limit, since the list stretches its rows across the view. A font
        // height of 17 gives a row of 33.
        item->setSizeHint(QSize(0, QFontMetrics(sectionList->font()).height() + 6 + 10));
        sectionList->addItem(item);
    }
    stack->addWidget(sectionList, 1);

    auto *pinned = new QWidget;
    auto *pinnedLayout = new QVBoxLayout(pinned);
    pinnedLayout->setContentsMargins(10, 8, 10, 12);
    settingsRow = new SidebarPinnedRow(AppSection::settings);
    pinnedLayout->addWidget(settingsRow);
    stack->addWidget(pinned, 0);

    connect(sectionList, &QListWidget::itemSelectionChanged, this, [this] {
        // Set while setSelection() is at work, whose clearing and selecting would otherwise be
        // sent out as requests.
        if (updating)
            return;
        const auto selected = sectionList->selectedItems();
        if (selected.isEmpty()) {
            // Keep the pinned row's choice when it was the pinned row that cleared the list.
            if (current != AppSection(AppSection::settings))
                Q_EMIT selectionRequested(std::nullopt);
            return;
        }
        Q_EMIT selectionRequested(AppSection(AppSection::Value(selected.first()->data(sectionRole).toInt())));
    });
    // Both widgets send their events through eventFilter() first, which lets the arrow keys cross
    // from one to the other.
    sectionList->installEventFilter(this);
    settingsRow->installEventFilter(this);
    connect(settingsRow, &QAbstractButton::clicked, this,
            [this] { Q_EMIT selectionRequested(AppSection(AppSection::settings)); });

    // Must follow the filling of the list, because it sets the icon of each existing item.
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

QString SidebarView::label(AppSection section)
{
    switch (section.value()) {
    case AppSection::home:
        return QStringLiteral("Zorvan");
    case AppSection::dictionary:
        return QStringLiteral("Dictionary");
    case AppSection::settings:
        return QStringLiteral("Settings");
    }
    // Reached only by a value outside the three cases above.
    return QString();
}

QString SidebarView::symbolName(AppSection section)
{
    switch (section.value()) {
    case AppSection::home:
        return QStringLiteral("waveform.mid");
    case AppSection::dictionary:
        return QStringLiteral("book.closed");
    case AppSection::settings:
        return QStringLiteral("gearshape");
    }
    return QString();
}

// An empty selection leaves both the list and the pinned row unmarked. Choosing settings matches
// no list item, so the list stays cleared and only the pinned row is marked.
void SidebarView::setSelection(std::optional<AppSection> selection)
{
    current = selection;
    updating = true;
    sectionList->clearSelection();
    for (int row = 0; row < sectionList->count(); ++row) {
        QListWidgetItem *item = sectionList->item(row);
        if (selection && item->data(sectionRole).toInt() == int(selection->value())) {
            item->setSelected(true);
            // Also moves the keyboard position, so the arrow keys continue from the selected row.
            sectionList->setCurrentItem(item);
        }
    }
    updating = false;
    settingsRow->setSelected(selection == AppSection(AppSection::settings));
}

// Returning true stops the key from reaching the widget; other keys go on to their usual handling.
bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    // The arrow keys run on from the last list row to the pinned row and back.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrow keys can carry the keypad modifier, as they do on macOS, so it is accepted
        // alongside no modifier.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (watched == sectionList && key->key() == Qt::Key_Down &&
                sectionList->currentRow() == sectionList->count() - 1) {
                // Moves the focus only; settings is not requested until the row is activated.
                settingsRow->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (watched == settingsRow && key->key() == Qt::Key_Up && sectionList->count() > 0) {
                sectionList->setFocus(Qt::BacktabFocusReason);
                // Unlike the move down, this selects the last row, so the selection handler
                // requests that section if it was not already selected.
                sectionList->setCurrentRow(sectionList->count() - 1, QItemSelectionModel::ClearAndSelect);
                return true;
            }
            // A plain button reacts to Space by itself but not to Return or Enter, so these are
            // turned into a click.
            if (watched == settingsRow && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                settingsRow->click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Colours are written into the style sheet and icons as fixed values, so all of them are rebuilt
// on each theme change.
void SidebarView::applyTheme()
{
    const bool dark = AppTheme::isDarkMode();
    const QColor highlight = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20);
    sectionList->setStyleSheet(QStringLiteral("QListWidget { background: transparent; padding: 8px 10px 0px 10px; }"
                                              "QListWidget::item { color: %1; padding: 3px 10px;"
                                              " border-radius: 8px; margin-bottom: 2px; }"
                                              "QListWidget::item:selected { background: %2; color: %1; }"
                                              "QListWidget::item:hover:!selected { background: %3; }")
                                   .arg(AppTheme::css(AppTheme::primaryText()), AppTheme::css(highlight),
                                        AppTheme::css(AppTheme::withOpacity(highlight, 0.5))));
    for (int row = 0; row < sectionList->count(); ++row) {
        QListWidgetItem *item = sectionList->item(row);
        const AppSection section(AppSection::Value(item->data(sectionRole).toInt()));
        item->setIcon(AppTheme::symbolIcon(symbolName(section), AppTheme::secondaryText(), 16));
    }
    update();
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Shows through behind the rows because the list's background is transparent. The line along
    // the right edge is drawn afterwards so that this fill does not cover it.
    painter.fillRect(rect(), AppTheme::surfaceSecondary());
    painter.fillRect(QRect(width() - 1, 0, 1, height()), AppTheme::border());
}
