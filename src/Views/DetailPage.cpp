/*
 * Builds a page that scrolls vertically. The scroll area holds a canvas, the canvas lays out a
 * column of limited width, and the column stacks the optional header and the blocks added through
 * addContent(). Theme changes reach the backgrounds through applyTheme().
 */
#include "Views/DetailPage.h"

#include "Support/AppTheme.h"
#include "Views/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The scrolled content. Wrapped text makes the layout's own minimum height the
// height at its narrowest; the page is as tall as its width needs instead.
class DetailPage::Canvas : public QWidget {
public:
    QSize minimumSizeHint() const override
    {
        if (!layout() || !layout()->hasHeightForWidth())
            return QWidget::minimumSizeHint();
        // The minimum width is kept because there is no horizontal scroll bar to reach cut-off
        // content. Height 0 leaves the height to the layout's height for the actual width.
        return QSize(layout()->minimumSize().width(), 0);
    }
};

DetailPage::DetailPage(const QString &title, const std::optional<QString> &subtitle, bool showsHeader, qreal width,
                       QWidget *parent)
    : QScrollArea(parent), pageTitle(title)
{
    setObjectName(QStringLiteral("DetailPage"));
    setWindowTitle(title);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    canvas = new Canvas;
    canvas->setObjectName(QStringLiteral("DetailPageCanvas"));
    auto *outer = new QHBoxLayout(canvas);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    columnWidget = new QWidget;
    columnWidget->setMaximumWidth(int(width));
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(32, 8, 32, 34);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);
    // The column takes the width up to its maximum and the trailing stretch gets the rest, which
    // keeps it on the left: with a maximum of 700, a canvas 1000 wide leaves 300 empty on the
    // right.
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);

    if (showsHeader) {
        auto *header = new QWidget;
        auto *headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->setSpacing(3);
        headerLayout->addWidget(new ThemedLabel(title, AppTheme::heroTitle()));
        if (subtitle)
            headerLayout->addWidget(
                new ThemedLabel(*subtitle, AppTheme::rowDetail(), ThemedLabel::Foreground::secondary, true));
        column->addWidget(header);
    }

    // The scroll area takes ownership of the canvas; its layout is already set, as setWidget()
    // requires.
    setWidget(canvas);
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

void DetailPage::addContent(QWidget *widget)
{
    column->addWidget(widget);
}

void DetailPage::applyTheme()
{
    // The column stretches to the window up to `width`; everything behind it is page background.
    for (QWidget *w : {static_cast<QWidget *>(viewport()), canvas}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, AppTheme::pageBackground());
        w->setPalette(p);
        // Without this a child widget does not paint its palette's Window colour.
        w->setAutoFillBackground(true);
    }
}
