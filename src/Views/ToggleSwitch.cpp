/*
 * Draws a sliding on/off switch on top of QAbstractButton, which keeps the checked state and
 * handles mouse and keys. Each change of state, from code or from a click, ends in animateKnob(),
 * which runs `knob` towards 0 or 1. Each animation step asks for a repaint, and paintEvent() turns
 * the value into knob position, track colour and rim strength. sizeHint() and paintEvent() share
 * trackSize() and labelSpacing, so their arithmetic must stay in step.
 */
#include "Views/ToggleSwitch.h"

#include "Support/AppTheme.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace {
constexpr int labelSpacing = 8;
}

ToggleSwitch::ToggleSwitch(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    knob.setDuration(120);
    knob.setEasingCurve(QEasingCurve::OutCubic);
    knob.setStartValue(0.0);
    knob.setEndValue(0.0);
    connect(&knob, &QVariantAnimation::valueChanged, this, [this] { update(); });
    AppTheme::onChange(this, [this] { update(); });
}

// A font height of 17 gives a track 21 high and int(36.75) = 36 wide; a font height of 12 falls
// under the minimum and gives 31 by 18.
QSize ToggleSwitch::trackSize() const
{
    // Close to the desktop's switch, scaled with the font of the surrounding card.
    const int height = qMax(18, fontMetrics().height() + 4);
    return {int(height * 1.75), height};
}

QSize ToggleSwitch::sizeHint() const
{
    const QSize track = trackSize();
    if (text().isEmpty())
        return track + QSize(2, 2);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The extra 2 leaves room for the focus ring, which is drawn one pixel outside the track. With
    // a 50-wide text and a 36 by 21 track the width is 50 + 8 + 36 + 2 = 96.
    return {textWidth + labelSpacing + track.width() + 2, qMax(track.height(), fontMetrics().height()) + 2};
}

void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateKnob();
}

// Qt holds back checkStateSet() while it handles a click, so a user's flip has to start the
// animation here.
void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateKnob();
}

void ToggleSwitch::animateKnob()
{
    const double target = isChecked() ? 1.0 : 0.0;
    // Nobody sees the slide of a hidden switch, so the knob is put at its end and does not move
    // when the switch is shown later.
    if (!isVisible()) {
        knob.stop();
        knob.setStartValue(target);
        knob.setEndValue(target);
        knob.setCurrentTime(0);
        update();
        return;
    }
    knob.stop();
    // A flip during a slide continues from where the knob is: switched off again at 0.4, it runs
    // from 0.4 to 0 without a jump. Without a valid value it starts at the opposite end.
    knob.setStartValue(knob.currentValue().isValid() ? knob.currentValue().toDouble() : 1.0 - target);
    knob.setEndValue(target);
    knob.start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QSize track = trackSize();
    int x = 1;
    if (!text().isEmpty()) {
        painter.setPen(AppTheme::primaryText());
        const QRect textRect(0, 0, width() - track.width() - labelSpacing - 2, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
        // right() is the last pixel inside the rectangle, hence the + 1. At width 96 the text
        // takes 0 to 49 and the track starts at 58.
        x = textRect.right() + 1 + labelSpacing;
    }
    const QRectF trackRect(x, (height() - track.height()) / 2.0, track.width(), track.height());
    // At rest the checked state decides, not the value the animation last held.
    const double on =
        knob.state() == QAbstractAnimation::Running ? knob.currentValue().toDouble() : (isChecked() ? 1.0 : 0.0);

    const QColor offFill = AppTheme::isDarkMode() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 28);
    QColor fill = AppTheme::accent();
    // Blends each channel from the off fill to the accent; alpha ends at 1, so the track is opaque
    // when on.
    fill.setRedF(float(offFill.redF() + (fill.redF() - offFill.redF()) * on));
    fill.setGreenF(float(offFill.greenF() + (fill.greenF() - offFill.greenF()) * on));
    fill.setBlueF(float(offFill.blueF() + (fill.blueF() - offFill.blueF()) * on));
    fill.setAlphaF(float(offFill.alphaF() + (1.0 - offFill.alphaF()) * on));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(AppTheme::capsule(trackRect));
    if (on < 1.0) {
        // A faint rim keeps the off state visible on light cards.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 1.0 - on), 1.0));
        painter.drawPath(AppTheme::capsule(trackRect.adjusted(0.5, 0.5, -0.5, -0.5)));
        painter.setPen(Qt::NoPen);
    }

    const qreal inset = 2.0;
    const qreal diameter = trackRect.height() - 2 * inset;
    // A 36 by 21 track has a knob of 17 and a travel of 36 - 4 - 17 = 15; halfway, the knob starts
    // 9.5 from the track's left edge.
    const qreal travel = trackRect.width() - 2 * inset - diameter;
    const QRectF knobRect(trackRect.left() + inset + travel * on, trackRect.top() + inset, diameter, diameter);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(knobRect.translated(0, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);

    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(AppTheme::focusRingPen());
        painter.drawPath(AppTheme::capsule(trackRect.adjusted(-1, -1, 1, 1)));
    }
}
