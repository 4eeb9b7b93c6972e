/*
 * Sizes and paints a small rounded label from its text, repainting on theme changes and asking for
 * a new layout when the text changes.
 */
#include "Views/ShortcutBadge.h"

#include "Support/AppTheme.h"

#include <QPainter>
#include <cmath>

ShortcutBadge::ShortcutBadge(const QString &text, std::optional<qreal> minWidth, QWidget *parent)
    : QWidget(parent), badgeText(text), minimumWidth(minWidth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppTheme::onChange(this, [this] { update(); });
}

void ShortcutBadge::setText(const QString &text)
{
    if (text == badgeText)
        return;
    badgeText = text;
    // A new text can change the width, so the layout must ask for the size hint again as well as
    // repaint.
    updateGeometry();
    update();
}

QFont ShortcutBadge::badgeFont()
{
    return AppTheme::systemFont(12, QFont::DemiBold, true);
}

QSize ShortcutBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    // Leaves 10 on each side of the text.
    int width = metrics.horizontalAdvance(badgeText) + 20;
    // Rounded up so the badge is never narrower than requested: 30.2 becomes 31.
    if (minimumWidth)
        width = std::max(width, int(std::ceil(*minimumWidth)));
    return QSize(width, metrics.height() + 12);
}

void ShortcutBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, keeping it sharp.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::continuousRoundedRect(shape, 10);
    painter.fillPath(path, AppTheme::accentMutedBackground());
    painter.setPen(QPen(AppTheme::accentMutedBorder(), 1.0));
    painter.drawPath(path);
    painter.setFont(badgeFont());
    painter.setPen(AppTheme::accent());
    painter.drawText(rect(), Qt::AlignCenter, badgeText);
}
