/*
 * Paints a push button by hand instead of leaving it to the widget style. sizeHint() and
 * paintEvent() use the same font, symbol and padding helpers, so the measured and the drawn
 * content must be changed together. Setters and hover events change state and schedule a repaint;
 * paintEvent() then derives the colours from that state.
 */
#include "Views/CapsuleButton.h"

#include "Support/AppTheme.h"

#include <QEnterEvent>
#include <QPainter>

CapsuleButton::CapsuleButton(const QString &text, Kind kind, Size size, QWidget *parent)
    : QPushButton(text, parent), kind(kind), size(size)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Colours are looked up on each paint, so a repaint is enough to follow a theme change.
    AppTheme::onChange(this, [this] { update(); });
}

void CapsuleButton::setSymbol(const QString &name)
{
    symbolName = name;
    // The symbol is part of sizeHint(), so the layout has to measure again; a repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

void CapsuleButton::setDestructive(bool value)
{
    destructive = value;
    update();
}

void CapsuleButton::setContentAlignment(Qt::Alignment alignment)
{
    contentAlignment = alignment;
    update();
}

QFont CapsuleButton::buttonFont() const
{
    return AppTheme::systemFont(size == Size::small ? 11.5 : 13, QFont::Medium);
}

int CapsuleButton::symbolSize() const
{
    return size == Size::small ? 13 : 15;
}

int CapsuleButton::horizontalPadding() const
{
    if (kind == Kind::borderless)
        return 4;
    return size == Size::small ? 10 : 14;
}

int CapsuleButton::verticalPadding() const
{
    return size == Size::small ? 4 : 6;
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(buttonFont());
    int width = metrics.horizontalAdvance(text());
    // The gap of 6 counts only between a symbol and text. A small bordered button with a symbol
    // and text 40 wide comes to 13 + 6 + 40 + 2 * 10 = 79; with the symbol alone it is 13 + 20 =
    // 33.
    if (!symbolName.isEmpty())
        width += symbolSize() + (text().isEmpty() ? 0 : 6);
    const int height = std::max(metrics.height(), symbolSize()) + 2 * verticalPadding();
    return QSize(width + 2 * horizontalPadding(), height);
}

void CapsuleButton::enterEvent(QEnterEvent *event)
{
    hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent *event)
{
    hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDarkMode();
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    const QColor red = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);

    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent;
    QColor foreground;
    switch (kind) {
    case Kind::borderedProminent:
        fill = destructive ? red : AppTheme::accent();
        if (pressed)
            fill = fill.darker(115);
        else if (hovered)
            fill = fill.lighter(106);
        foreground = Qt::white;
        break;
    case Kind::bordered: {
        const QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        // Pressed wins over hovered, since the pointer is normally still over a button being
        // pressed.
        fill = AppTheme::withOpacity(base, pressed ? 0.16 : (hovered ? 0.1 : 0.065));
        outline = AppTheme::withOpacity(base, dark ? 0.08 : 0.06);
        foreground = destructive ? red : AppTheme::primaryText();
        break;
    }
    case Kind::borderless:
        // A symbol without text takes the quieter secondary colour, unless the button is
        // destructive.
        foreground = destructive ? red : (text().isEmpty() ? AppTheme::secondaryText() : AppTheme::accent());
        if (pressed)
            foreground = AppTheme::withOpacity(foreground, 0.6);
        break;
    }
    if (!enabled) {
        // A faded accent still reads as a live button on a dark page: every
        // disabled button is the same muted grey capsule with faint text.
        const QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        if (kind != Kind::borderless) {
            fill = AppTheme::withOpacity(base, 0.05);
            outline = AppTheme::withOpacity(base, dark ? 0.08 : 0.06);
        }
        foreground = AppTheme::withOpacity(AppTheme::primaryText(), 0.3);
    }

    // Half a pixel in on each side, the outline of width 1 lies wholly inside the widget instead
    // of being cut at its edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = AppTheme::capsule(shape);
    if (fill.alpha() > 0)
        painter.fillPath(path, fill);
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 1.0));
        painter.drawPath(path);
    }
    if (hasFocus() && kind != Kind::borderless) {
        painter.setPen(AppTheme::focusRingPen());
        painter.drawPath(AppTheme::capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }

    const QFont font = buttonFont();
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    int contentWidth = textWidth;
    if (!symbolName.isEmpty())
        contentWidth += symbolSize() + (text().isEmpty() ? 0 : 6);
    // Only AlignLeft is told apart; any other alignment centres. Content 59 wide in a button 120
    // wide starts at (120 - 59) / 2 = 30.
    int x = contentAlignment.testFlag(Qt::AlignLeft) ? horizontalPadding() : (width() - contentWidth) / 2;
    if (!symbolName.isEmpty()) {
        // Asked for at the screen's pixel ratio to stay sharp on scaled displays, while the
        // position below uses logical sizes.
        const QPixmap pixmap = AppTheme::symbol(symbolName, foreground, symbolSize(), devicePixelRatioF());
        painter.drawPixmap(x, (height() - symbolSize()) / 2, pixmap);
        x += symbolSize() + 6;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
