/*
 * Paints a short text on a filled, outlined capsule whose three colours come from the tone. The
 * colours are looked up again at each paint, so a theme change needs only a repaint. Measuring and
 * drawing both use pillFont(), not the widget's own font, so the size hint fits the drawn text.
 */
#include "Views/StatusPill.h"

#include "Support/AppTheme.h"

#include <QPainter>

StatusPill::StatusPill(const QString &text, Tone tone, QWidget *parent)
    : QWidget(parent), pillText(text), pillTone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppTheme::onChange(this, [this] { update(); });
}

void StatusPill::setText(const QString &text)
{
    if (text == pillText)
        return;
    pillText = text;
    // The size policy is fixed and the hint depends on the text, so the layout has to ask again; a
    // new tone needs only a repaint.
    updateGeometry();
    update();
}

void StatusPill::setTone(Tone tone)
{
    pillTone = tone;
    update();
}

QFont StatusPill::pillFont()
{
    return AppTheme::systemFont(11.5, QFont::DemiBold);
}

StatusPill::Colors StatusPill::colors(Tone tone)
{
    switch (tone) {
    case Tone::success:
        return {AppTheme::green(), AppTheme::withOpacity(AppTheme::green(), 0.12),
                AppTheme::withOpacity(AppTheme::green(), 0.18)};
    case Tone::warning:
        return {AppTheme::orange(), AppTheme::withOpacity(AppTheme::orange(), 0.12),
                AppTheme::withOpacity(AppTheme::orange(), 0.18)};
    case Tone::active:
        break;
    }
    return {AppTheme::accent(), AppTheme::accentMutedBackground(), AppTheme::accentMutedBorder()};
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    // A text 40 wide and 15 high gives 56 by 25: 8 at each side, 5 above and below.
    return QSize(metrics.horizontalAdvance(pillText) + 16, metrics.height() + 10);
}

void StatusPill::paintEvent(QPaintEvent *)
{
    const Colors c = colors(pillTone);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the 1-pixel outline is not cut off at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::capsule(shape);
    painter.fillPath(path, c.fill);
    painter.setPen(QPen(c.outline, 1.0));
    painter.drawPath(path);
    painter.setFont(pillFont());
    painter.setPen(c.text);
    painter.drawText(rect(), Qt::AlignCenter, pillText);
}
