/*
 * Takes over the painting of a button through an event filter and fades it while it is pressed.
 * The button's pressed and released signals start the fade, each step repaints the button, and the
 * filter answers the paint event with makeBody(). Selection is a flag set from outside; the
 * button's own checked state is not consulted.
 */
#include "Views/TranscriptionModeOptionButtonStyle.h"

#include "Support/AppTheme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

// The button becomes the parent and so deletes this object with itself, which keeps the `button`
// pointer valid.
TranscriptionModeOptionButtonStyle::TranscriptionModeOptionButtonStyle(QAbstractButton *button, bool isSelected)
    : QObject(button), button(button), selected(isSelected)
{
    fade.setDuration(120);
    fade.setEasingCurve(QEasingCurve::OutQuad);
    // Equal ends make opacity() read 1.0 before the first press.
    fade.setStartValue(1.0);
    fade.setEndValue(1.0);
    connect(&fade, &QVariantAnimation::valueChanged, button, [button] { button->update(); });
    connect(button, &QAbstractButton::pressed, this, [this] { animateOpacity(pressedOpacity); });
    connect(button, &QAbstractButton::released, this, [this] { animateOpacity(1.0); });
    button->installEventFilter(this);
    AppTheme::onChange(this, [button] { button->update(); });
}

void TranscriptionModeOptionButtonStyle::setIsSelected(bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    button->update();
}

qreal TranscriptionModeOptionButtonStyle::opacity() const
{
    return fade.currentValue().isValid() ? fade.currentValue().toReal() : 1.0;
}

void TranscriptionModeOptionButtonStyle::animateOpacity(qreal target)
{
    fade.stop();
    // Starts from the opacity now on screen, so a quick release at 0.9 rises from 0.9 to 1.0
    // instead of jumping to 0.82 first.
    fade.setStartValue(opacity());
    fade.setEndValue(target);
    fade.start();
}

void TranscriptionModeOptionButtonStyle::makeBody(QPainter &painter, const QAbstractButton &button) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply: a disabled button at full opacity is drawn at 0.45, one at 0.82 at
    // about 0.37.
    painter.setOpacity(opacity() * (button.isEnabled() ? 1.0 : 0.45));
    const QRectF shape = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::continuousRoundedRect(shape, 10);
    painter.fillPath(path, selected ? AppTheme::accentMutedBackground() : AppTheme::surfaceSecondary());
    painter.setPen(QPen(selected ? AppTheme::accentMutedBorder() : AppTheme::border(), 1.0));
    painter.drawPath(path);
    if (button.hasFocus()) {
        painter.setPen(QPen(AppTheme::withOpacity(AppTheme::accent(), 0.45), 1.5));
        // The ring lies one pixel inside the outline, so its radius is 9 instead of 10 to keep the
        // corners parallel.
        painter.drawPath(AppTheme::continuousRoundedRect(shape.adjusted(1, 1, -1, -1), 9));
    }
    painter.setFont(button.font());
    painter.setPen(selected ? AppTheme::accent() : AppTheme::primaryText());
    painter.drawText(button.rect(), Qt::AlignCenter, button.text());
    painter.restore();
}

bool TranscriptionModeOptionButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == button && event->type() == QEvent::Paint) {
        QPainter painter(button);
        makeBody(painter, *button);
        // Stops the event here; otherwise the button would paint its normal look over this one.
        // Other events pass through.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
