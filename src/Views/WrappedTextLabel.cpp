#include "Views/WrappedTextLabel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>
#include <cmath>

WrappedTextLabel::WrappedTextLabel(const QString &text, const QFont &font, Foreground foreground, QWidget *parent)
    : ThemedLabel(text, font, foreground, true, parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void WrappedTextLabel::forgetMeasurements()
{
    heights.clear();
    layout.reset();
    layoutWidth = -1;
    minimumWidth = -1;
}

void WrappedTextLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange)
        forgetMeasurements();
    ThemedLabel::changeEvent(event);
}

const QTextLayout &WrappedTextLabel::layoutFor(int width) const
{
    if (layout && layoutWidth == width)
        return *layout;
    // One paragraph per line of the text, laid out as the label's document lays out its blocks.
    QString laidOut = text();
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout = std::make_unique<QTextLayout>(laidOut, font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    layoutWidth = width;
    return *layout;
}

int WrappedTextLabel::heightForWidth(int width) const
{
    if (const auto cached = heights.constFind(width); cached != heights.cend())
        return *cached;
    int height;
    if (isLong()) {
        const QMargins margins = contentsMargins();
        const int textWidth = std::max(0, width - margins.left() - margins.right());
        height = int(std::ceil(layoutFor(textWidth).boundingRect().height())) + margins.top() + margins.bottom();
    } else {
        height = ThemedLabel::heightForWidth(width);
    }
    heights.insert(width, height);
    return height;
}

QSize WrappedTextLabel::sizeHint() const
{
    if (!isLong())
        return ThemedLabel::sizeHint();
    // A long text fills the label's widest preferred line, 80 average characters.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('x')) * 80;
    const int height = layout ? int(std::ceil(layout->boundingRect().height())) : fontMetrics().height();
    return QSize(width, height);
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    if (!isLong())
        return ThemedLabel::minimumSizeHint();
    if (minimumWidth < 0) {
        // The widest word: what the text needs at the narrowest.
        QTextLayout words(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        words.setTextOption(option);
        words.beginLayout();
        qreal widest = 0;
        for (QTextLine line = words.createLine(); line.isValid(); line = words.createLine()) {
            line.setLineWidth(0);
            widest = std::max(widest, line.naturalTextWidth());
        }
        words.endLayout();
        const QMargins margins = contentsMargins();
        minimumWidth = int(std::ceil(widest)) + margins.left() + margins.right();
    }
    return QSize(minimumWidth, fontMetrics().height());
}

void WrappedTextLabel::paintEvent(QPaintEvent *event)
{
    // While the user works in the text the label draws it, with its cursor and selection.
    if (!isLong() || hasFocus() || hasSelectedText()) {
        ThemedLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect();
    const QTextLayout &text = layoutFor(area.width());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF exposed = QRectF(event->rect()).translated(-area.topLeft());
    for (int index = 0; index < text.lineCount(); ++index) {
        const QTextLine line = text.lineAt(index);
        const QRectF bounds = line.rect();
        if (bounds.bottom() < exposed.top())
            continue;
        if (bounds.top() > exposed.bottom())
            break;
        line.draw(&painter, area.topLeft());
    }
}
