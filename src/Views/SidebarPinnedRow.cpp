/*
 * Draws a checkable-looking sidebar button by hand: background for the selected, hovered or
 * pressed state, then the focus ring, then symbol and label. Clicking does not select it; the
 * owner calls setSelected() once the choice is made.
 */
#include "Views/SidebarPinnedRow.h"

#include "Support/AppTheme.h"
#include "Views/SidebarView.h"

#include <QPainter>

SidebarPinnedRow::SidebarPinnedRow(AppSection section, QWidget *parent) : QAbstractButton(parent), rowSection(section)
{
    setText(SidebarView::label(section));
    setFont(AppTheme::systemFont(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Like the list above it: keyboard focus only, and then a visible ring.
    setFocusPolicy(Qt::TabFocus);
    AppTheme::onChange(this, [this] { update(); });
}

void SidebarPinnedRow::setSelected(bool value)
{
    // Skips the repaint when nothing changes, as setSelection() in the sidebar calls this every
    // time.
    if (selected == value)
        return;
    selected = value;
    update();
}

QSize SidebarPinnedRow::sizeHint() const
{
    // Left padding, symbol, gap, text and right padding: a 60 wide label gives 106. A font height
    // of 17 gives a row height of 31.
    const QFontMetrics metrics(font());
    return QSize(10 + 16 + 10 + metrics.horizontalAdvance(text()) + 10, std::max(16, metrics.height()) + 14);
}

void SidebarPinnedRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::continuousRoundedRect(shape, 10);
    // Selection takes precedence, so a selected row shows no hover or pressed tint.
    if (selected) {
        painter.fillPath(path, AppTheme::accentMutedBackground());
        painter.setPen(QPen(AppTheme::accentMutedBorder(), 1.0));
        painter.drawPath(path);
    } else if (underMouse() || isDown()) {
        painter.fillPath(path, AppTheme::withOpacity(AppTheme::primaryText(), isDown() ? 0.08 : 0.04));
    }
    if (hasFocus()) {
        // Without this the ring's path could be filled over the background.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(AppTheme::focusRingPen());
        painter.drawPath(AppTheme::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9));
    }
    const QColor symbolColor = selected ? AppTheme::accent() : AppTheme::secondaryText();
    const int symbolTop = (height() - 16) / 2;
    painter.drawPixmap(10, symbolTop,
                       AppTheme::symbol(SidebarView::symbolName(rowSection), symbolColor, 16, devicePixelRatioF()));
    painter.setPen(AppTheme::primaryText());
    painter.setFont(font());
    // The text starts at 36 and stops 10 before the right edge, so a row 200 wide leaves 154
    // before the label is elided.
    const QRect textRect(10 + 16 + 10, 0, width() - 36 - 10, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}
