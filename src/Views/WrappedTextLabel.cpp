/*
 * Measures and paints long plain text from one cached QTextLayout, and leaves shorter text to
 * ThemedLabel. heightForWidth() lays the text out for the width it is asked about and remembers
 * the height; sizeHint() then reports the layout that is held, and paintEvent() draws from it,
 * laying out again if the width differs. The caches assume that the text stays the same, and a
 * change of font, style or contents margins empties them together.
 */
#include "Views/WrappedTextLabel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

WrappedTextLabel::WrappedTextLabel(const QString &text, const QFont &font, Foreground foreground, QWidget *parent)
    : ThemedLabel(text, font, foreground, true, parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void WrappedTextLabel::forgetMeasurements()
{
    heights.clear();
    // Without a layout sizeHint() falls back to its estimate until the next measuring or painting.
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

std::unique_ptr<QTextLayout> WrappedTextLabel::laidOut(const QString &text, const QFont &font, int width)
{
    // One paragraph per line of the text, laid out as the label's document lays out its blocks.
    QString lines = text;
    // QTextLayout handles a single paragraph and does not break at a newline character, whereas a
    // line separator forces a new line.
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    // Keeps the shaped text after endLayout(), which makes the repeated drawing in paintEvent()
    // cheaper.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width must be set before the next createLine(), because it decides how much text
        // this line takes. An invalid line means the text is used up.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

int WrappedTextLabel::textHeight(const QString &text, const QFont &font, int width)
{
    // Rounded up, so 40.2 becomes 41 and the last line is not cut.
    return int(std::ceil(laidOut(text, font, width)->boundingRect().height()));
}

const QTextLayout &WrappedTextLabel::layoutFor(int width) const
{
    if (!layout || layoutWidth != width) {
        layout = laidOut(text(), font(), width);
        layoutWidth = width;
    }
    return *layout;
}

int WrappedTextLabel::heightForWidth(int width) const
{
    if (const auto cached = heights.constFind(width); cached != heights.cend())
        return *cached;
    int height;
    if (isLong()) {
        const QMargins margins = contentsMargins();
        // Margins wider than the label give a text width of 0, not a negative one.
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
    // Once laid out, a long text prefers the width it has, so the layouts
    // above it ask its height for that width and not for another.
    const QMargins margins = contentsMargins();
    // layoutWidth excludes the margins, so they are added back. Before the first layout the hint
    // is a guess of 80 letters by one line.
    const int width = layout ? layoutWidth + margins.left() + margins.right()
                             : fontMetrics().horizontalAdvance(QLatin1Char('x')) * 80;
    const int height = layout ? int(std::ceil(layout->boundingRect().height())) + margins.top() + margins.bottom()
                              : fontMetrics().height();
    return QSize(width, height);
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    if (!isLong())
        return ThemedLabel::minimumSizeHint();
    if (minimumWidth < 0) {
        // The widest word is what the text needs at the narrowest; a long
        // text's words are measured letter by letter (kerning aside).
        const QFontMetrics metrics = fontMetrics();
        int widest = 0, word = 0;
        for (const QChar character : text()) {
            if (character.isSpace()) {
                widest = std::max(widest, word);
                word = 0;
            } else {
                word += metrics.horizontalAdvance(character);
            }
        }
        const QMargins margins = contentsMargins();
        // The last word has no space after it and is still in word here. With letters 7 wide, "ab
        // abcd" leaves widest at 14 and word at 28, so 28 counts.
        minimumWidth = std::max(widest, word) + margins.left() + margins.right();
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
    // Moved into the layout's coordinates: with a top margin of 10, an exposed top of 500 becomes
    // 490.
    const QRectF exposed = QRectF(event->rect()).translated(-area.topLeft());
    for (int index = 0; index < text.lineCount(); ++index) {
        const QTextLine line = text.lineAt(index);
        const QRectF bounds = line.rect();
        if (bounds.bottom() < exposed.top())
            continue;
        // Lines are stacked from top to bottom, so none after this one can be exposed.
        if (bounds.top() > exposed.bottom())
            break;
        line.draw(&painter, area.topLeft());
    }
}
