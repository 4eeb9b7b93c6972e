/*
 * Paints a rounded, bordered card with a soft shadow behind a vertical stack of widgets. Content
 * is added edge to edge, without margins or spacing, so rows supply their own padding.
 */
#include "Views/SettingsSurface.h"

#include "Support/AppTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

SettingsSurface::SettingsSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    // Child widgets inherit this font unless they set their own.
    setFont(smallControlFont());
    stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    // The alpha rounds to a whole step: 0.04 * 255 + 0.5 = 10.7, which becomes 10.
    shadow->setColor(QColor(0, 0, 0, int(0.04 * 255 + 0.5)));
    shadow->setBlurRadius(8 * 2); // Qt's radius covers the blur on both sides
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);

    AppTheme::onChange(this, [this] { update(); });
}

QFont SettingsSurface::smallControlFont()
{
    return AppTheme::systemFont(11);
}

void SettingsSurface::addContent(QWidget *widget)
{
    stack->addWidget(widget);
}

void SettingsSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen's width keeps the 1-wide border from being clipped at the widget's
    // edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::continuousRoundedRect(shape, cornerRadius);
    painter.fillPath(path, AppTheme::surface());
    painter.setPen(QPen(AppTheme::border(), 1.0));
    painter.drawPath(path);
}
