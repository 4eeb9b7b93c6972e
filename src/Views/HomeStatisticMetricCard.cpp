/*
 * Paints a rounded tile with a title above a value, straight from two strings and without child
 * widgets. The size hint and the painting use the same margins of 16 and gap of 8, so they have to
 * change together. Text too wide for the tile is first shrunk, then cut with an ellipsis.
 */
#include "Views/HomeStatisticMetricCard.h"

#include "Support/AppTheme.h"

#include <QPainter>

namespace {

// The text on one line, shrunk down to `minimumScale` of its size before it is cut.
void drawFitted(QPainter &painter, const QRect &rect, QFont font, const QString &text, qreal minimumScale)
{
    const qreal full = font.pointSizeF();
    // Tries 1.0, 0.95, 0.90 and so on. The small tolerance keeps rounding in the repeated
    // subtraction from skipping the last step, such as 0.85. If nothing fits, the font keeps the
    // smallest size tried.
    for (qreal scale = 1.0; scale >= minimumScale - 0.001; scale -= 0.05) {
        font.setPointSizeF(full * scale);
        if (QFontMetrics(font).horizontalAdvance(text) <= rect.width())
            break;
    }
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

HomeStatisticMetricCard::HomeStatisticMetricCard(const QString &title, const QString &value, QWidget *parent)
    : QWidget(parent), titleText(title), valueText(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppTheme::onChange(this, [this] { update(); });
}

// The size hint does not depend on the value, so a repaint is enough.
void HomeStatisticMetricCard::setValue(const QString &value)
{
    if (value == valueText)
        return;
    valueText = value;
    update();
}

QSize HomeStatisticMetricCard::sizeHint() const
{
    const int content =
        QFontMetrics(AppTheme::sectionTitle()).height() + 8 + QFontMetrics(AppTheme::metricValue()).height();
    // Title 16, gap 8 and value 34 make 58; with both margins that is 90, just above the minimum
    // of 88.
    return QSize(180, std::max(88, content + 32));
}

QSize HomeStatisticMetricCard::minimumSizeHint() const
{
    return QSize(100, sizeHint().height());
}

void HomeStatisticMetricCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide border on pixel centres and keeps it inside the widget.
    const QPainterPath path = AppTheme::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
    painter.fillPath(path, AppTheme::surfaceSecondary());
    painter.setPen(QPen(AppTheme::border(), 1.0));
    painter.drawPath(path);

    const QRect inner = rect().adjusted(16, 16, -16, -16);
    const int titleHeight = QFontMetrics(AppTheme::sectionTitle()).height();
    painter.setPen(AppTheme::secondaryText());
    drawFitted(painter, QRect(inner.left(), inner.top(), inner.width(), titleHeight), AppTheme::sectionTitle(),
               titleText, 0.85);
    painter.setPen(AppTheme::primaryText());
    drawFitted(painter, QRect(inner.left(), inner.top() + titleHeight + 8, inner.width(), inner.height()),
               AppTheme::metricValue(), valueText, 0.7);
}
