/*
 * Paints a thin horizontal line in the theme's border colour, inset at both ends, and repaints
 * when the theme changes.
 */
#include "Views/SettingsDivider.h"

#include "Support/AppTheme.h"

#include <QPainter>

SettingsDivider::SettingsDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppTheme::onChange(this, [this] { update(); });
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect().adjusted(16, 0, -16, 0), AppTheme::withOpacity(AppTheme::border(), 0.9));
}
