/*
 * Lays a card over the slice of tall content that lies in or near the viewport of the nearest
 * scroll area. Showing the widget looks up that scroll area; from then on its scrolling and
 * resizing, the widget's own resizing and layout requests from the content all lead to place().
 * That method computes the slice, moves the card there and shifts the content the other way, so
 * the content stays still in this widget's coordinates.
 */
#include "Views/ViewportSurface.h"

#include "Views/SettingsSurface.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <algorithm>

ViewportSurface::ViewportSurface(QWidget *content, QWidget *parent)
    : QWidget(parent), content(content), surface(new SettingsSurface(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    content->setParent(surface);
    content->installEventFilter(this);
}

int ViewportSurface::heightForWidth(int width) const
{
    const int height = content->heightForWidth(width);
    // QWidget answers -1 when it has no height-for-width layout; the size hint stands in then.
    return height >= 0 ? height : content->sizeHint().height();
}

QSize ViewportSurface::sizeHint() const
{
    // The content's own hint would measure it at its preferred width; its
    // height for the width it has is already known.
    if (!content->layout())
        return content->sizeHint();
    const int width = content->layout()->sizeHint().width();
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize ViewportSurface::minimumSizeHint() const
{
    // Heights follow the width; only the width has a minimum.
    return QSize(content->minimumSizeHint().width(), 0);
}

void ViewportSurface::contentChanged()
{
    updateGeometry();
    place();
}

bool ViewportSurface::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // The widget may have been given other ancestors since it was last shown, and place() does
        // nothing while it is hidden, so both run here.
        watchViewport();
        place();
    }
    return QWidget::event(event);
}

bool ViewportSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content && event->type() == QEvent::LayoutRequest)
        contentChanged();
    else if (scrollArea && watched == scrollArea->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ViewportSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ViewportSurface::watchViewport()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(ancestor);
    if (area == scrollArea)
        return;
    if (scrollArea) {
        scrollArea->viewport()->removeEventFilter(this);
        disconnect(scrollArea->verticalScrollBar(), nullptr, this, nullptr);
    }
    scrollArea = area;
    if (scrollArea) {
        scrollArea->viewport()->installEventFilter(this);
        connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &ViewportSurface::place);
    }
}

void ViewportSurface::place()
{
    const int width = this->width();
    if (!isVisible() || width <= 0)
        return;
    const int total = heightForWidth(width);
    int visibleTop = 0, visibleBottom = total;
    // mapFrom() needs an ancestor, hence the check. Without one the card covers the whole content.
    if (scrollArea && scrollArea->viewport()->isAncestorOf(this)) {
        visibleTop = mapFrom(scrollArea->viewport(), QPoint(0, 0)).y();
        visibleBottom = visibleTop + scrollArea->viewport()->height();
    }
    // With a total of 5000 and a 600 high viewport scrolled 1000 into the content, the card runs
    // from 936 to 1664. Taking top as the lower bound of bottom keeps the height from going
    // negative when the content is out of view.
    const int top = std::clamp(visibleTop - margin, 0, total);
    const int bottom = std::clamp(visibleBottom + margin, top, total);
    surface->setGeometry(0, top, width, bottom - top);
    content->setGeometry(0, -top, width, total);
    const QRect part(0, top, width, bottom - top);
    if (part != covered) {
        covered = part;
        Q_EMIT coveredPartChanged(covered);
    }
}
