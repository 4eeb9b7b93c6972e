/*
 * Resolves colours and fonts from the live application palette and font, builds the rounded shapes
 * and tints the icons. Most colours pick a light or dark value through isDarkMode, while the
 * accent family derives from the palette's highlight. Nothing is cached, so a widget that stored a
 * colour or pixmap has to fetch it again when onChange calls back. The callbacks come from one
 * shared watcher, created on the first onChange call. The application object must exist before
 * that.
 */
#include "Support/AppTheme.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QStyleHints>
#include <QTimer>

// Turns the application's palette and theme events into one coalesced signal.
class AppTheme::Watcher : public QObject {
    Q_OBJECT
public:
    Watcher()
    {
        // A filter on the application object sees the events of every object in the main thread,
        // hence the check of the receiver in eventFilter.
        qApp->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { schedule(); });
#endif
        pending.setSingleShot(true);
        // A zero interval fires once control is back in the event loop, so a scheme change and the
        // palette event that comes with it give one signal.
        pending.setInterval(0);
        connect(&pending, &QTimer::timeout, this, &Watcher::changed);
    }

    static Watcher *instance()
    {
        static Watcher *watcher = new Watcher; // lives as long as the application
        return watcher;
    }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp &&
            (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
            schedule();
        // The event is only observed; returning true would keep it from its receiver.
        return false;
    }

private:
    void schedule()
    {
        // A timer already waiting will report this change too.
        if (!pending.isActive())
            pending.start();
    }
    QTimer pending;
};

namespace {

QColor srgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

// Lightness is the mean of the largest and smallest channel. A window colour of (0.11, 0.12, 0.14)
// gives 0.125 and counts as dark.
bool AppTheme::isDarkMode()
{
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor AppTheme::dynamicColor(const QColor &light, const QColor &dark)
{
    return isDarkMode() ? dark : light;
}

QColor AppTheme::accent()
{
    QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // Made opaque so that the opacities applied by withOpacity are exact: 0.07 stays 0.07.
    highlight.setAlphaF(1.0f);
    return highlight;
}

QColor AppTheme::pageBackground()
{
    return dynamicColor(srgb(0.972, 0.978, 0.988), srgb(0.11, 0.12, 0.14));
}

QColor AppTheme::surface()
{
    // The light surface is slightly translucent and takes on some of what lies beneath it; the
    // dark one is opaque.
    return dynamicColor(srgb(0.996, 0.998, 1.0, 0.94), srgb(0.16, 0.17, 0.2));
}

QColor AppTheme::surfaceSecondary()
{
    return dynamicColor(srgb(0.953, 0.967, 0.983), srgb(0.19, 0.2, 0.23));
}

QColor AppTheme::border()
{
    return dynamicColor(srgb(0.857, 0.884, 0.922), srgb(0.29, 0.31, 0.36));
}

QColor AppTheme::accentMutedBackground()
{
    return withOpacity(accent(), 0.07);
}

QColor AppTheme::accentMutedBorder()
{
    return withOpacity(accent(), 0.15);
}

QColor AppTheme::green()
{
    return dynamicColor(QColor(52, 199, 89), QColor(48, 209, 88));
}

QColor AppTheme::orange()
{
    return dynamicColor(QColor(255, 149, 0), QColor(255, 159, 10));
}

QColor AppTheme::primaryText()
{
    return dynamicColor(QColor(0, 0, 0, 217), QColor(255, 255, 255, 217));
}

QColor AppTheme::secondaryText()
{
    return dynamicColor(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140));
}

QFont AppTheme::systemFont(qreal points, QFont::Weight weight, bool rounded)
{
    QFont font = QApplication::font();
    // Layout lengths are logical pixels; Qt point sizes are 1/72 inch at 96 dpi.
    font.setPointSizeF(points * 72.0 / 96.0);
    font.setWeight(weight);
    if (rounded) {
        // A rounded face where the desktop has one; the system face otherwise.
        QStringList families{QStringLiteral("Nunito"), QStringLiteral("Quicksand"), QStringLiteral("Varela Round")};
        // Qt tries the families in order, so the system ones must come last to serve as the
        // fallback.
        families.append(font.families().isEmpty() ? QStringList{font.family()} : font.families());
        font.setFamilies(families);
    }
    return font;
}

QFont AppTheme::heroTitle()
{
    return systemFont(24, QFont::DemiBold);
}

QFont AppTheme::sectionTitle()
{
    return systemFont(12.5, QFont::DemiBold);
}

QFont AppTheme::rowTitle()
{
    return systemFont(13.5, QFont::DemiBold);
}

QFont AppTheme::rowDetail()
{
    return systemFont(12.5, QFont::Normal);
}

QFont AppTheme::body()
{
    return systemFont(13.5, QFont::Normal);
}

QFont AppTheme::metricValue()
{
    return systemFont(26, QFont::DemiBold, true);
}

// Draws the outline clockwise from the top edge, with three cubic curves for each corner. The
// curve leaves the edge 1.52866483 radii before the corner, where a circular arc would leave it at
// one radius. A radius of zero or less gives a plain rectangle.
QPainterPath AppTheme::continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal limit = std::min(rect.width(), rect.height()) / 2.0;
    const qreal r = std::max<qreal>(radius, 0.0);
    if (r <= 0.0) {
        path.addRect(rect);
        return path;
    }
    // Two corners share each side, so each may use half of the shorter one. In a 100 by 40
    // rectangle the limit is 20: radius 10 needs about 15.3 and fits, radius 14 needs about 21.4
    // and gets circular corners, and radius 30 is also cut to 20.
    if (r * 1.52866483 > limit) {
        path.addRoundedRect(rect, std::min(r, limit), std::min(r, limit));
        return path;
    }
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + 1.52866483 * r, t);
    path.lineTo(rt - 1.52866483 * r, t);
    // The first and third curves ease between the straight edge and the bend, and the middle one
    // carries the bend. The other corners mirror the same constants, so a change to one has to be
    // made in all four.
    path.cubicTo(rt - 1.08849296 * r, t, rt - 0.86840694 * r, t, rt - 0.63149399 * r, t + 0.07491100 * r);
    path.cubicTo(rt - 0.37282990 * r, t + 0.16905713 * r, rt - 0.16905713 * r, t + 0.37282990 * r, rt - 0.07491100 * r,
                 t + 0.63149399 * r);
    path.cubicTo(rt, t + 0.86840694 * r, rt, t + 1.08849296 * r, rt, t + 1.52866483 * r);
    path.lineTo(rt, b - 1.52866483 * r);
    path.cubicTo(rt, b - 1.08849296 * r, rt, b - 0.86840694 * r, rt - 0.07491100 * r, b - 0.63149399 * r);
    path.cubicTo(rt - 0.16905713 * r, b - 0.37282990 * r, rt - 0.37282990 * r, b - 0.16905713 * r, rt - 0.63149399 * r,
                 b - 0.07491100 * r);
    path.cubicTo(rt - 0.86840694 * r, b, rt - 1.08849296 * r, b, rt - 1.52866483 * r, b);
    path.lineTo(l + 1.52866483 * r, b);
    path.cubicTo(l + 1.08849296 * r, b, l + 0.86840694 * r, b, l + 0.63149399 * r, b - 0.07491100 * r);
    path.cubicTo(l + 0.37282990 * r, b - 0.16905713 * r, l + 0.16905713 * r, b - 0.37282990 * r, l + 0.07491100 * r,
                 b - 0.63149399 * r);
    path.cubicTo(l, b - 0.86840694 * r, l, b - 1.08849296 * r, l, b - 1.52866483 * r);
    path.lineTo(l, t + 1.52866483 * r);
    path.cubicTo(l, t + 1.08849296 * r, l, t + 0.86840694 * r, l + 0.07491100 * r, t + 0.63149399 * r);
    path.cubicTo(l + 0.16905713 * r, t + 0.37282990 * r, l + 0.37282990 * r, t + 0.16905713 * r, l + 0.63149399 * r,
                 t + 0.07491100 * r);
    path.cubicTo(l + 0.86840694 * r, t, l + 1.08849296 * r, t, l + 1.52866483 * r, t);
    path.closeSubpath();
    return path;
}

QPainterPath AppTheme::capsule(const QRectF &rect)
{
    QPainterPath path;
    // Half the shorter side makes the ends full semicircles; a square becomes a circle.
    const qreal r = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, r, r);
    return path;
}

static void ensureIconResources()
{
    // The resources live in a static library; registering them here keeps
    // the linker from dropping them.
    static const bool registered = [] {
        // Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay at file
        // scope.
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

QPixmap AppTheme::symbol(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    ensureIconResources();
    // Size 16 at a ratio of 1.5 gives 24 device pixels. The lower bound of 1 avoids an empty
    // image, which could not be painted on.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    QImageReader reader(QStringLiteral(":/icons/%1.svg").arg(name));
    // Set before reading, so the SVG is rendered at the final size and not scaled afterwards.
    reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    // A missing or unreadable icon yields a transparent pixmap of the same size, so the layout
    // does not shift.
    if (image.isNull()) {
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        // SourceIn keeps the icon's alpha and replaces its colour, so only the shape of the SVG
        // matters. The inner scope ends the painter before the image is converted.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Makes the pixmap take up the requested logical size, not its device pixel count.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon AppTheme::symbolIcon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    // Supplies renderings for ratios 1 and 2, so that high-density screens need not enlarge the
    // small one.
    icon.addPixmap(symbol(name, color, size, 1.0));
    icon.addPixmap(symbol(name, color, size, 2.0));
    return icon;
}

// The action is not run at connection time, so callers apply the initial colours themselves. The
// returned handle allows disconnecting before the context dies.
QMetaObject::Connection AppTheme::onChange(QObject *context, std::function<void()> action)
{
    return QObject::connect(Watcher::instance(), &Watcher::changed, context, std::move(action));
}

QColor AppTheme::withOpacity(QColor color, qreal opacity)
{
    // Scales the existing alpha instead of replacing it: 0.94 at opacity 0.5 becomes 0.47.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPen AppTheme::focusRingPen()
{
    return QPen(withOpacity(accent(), 0.5), 2.0);
}

// Channels are written as 0 to 255 and alpha as a fraction with a decimal point in any locale.
// Black with alpha 217 gives "rgba(0, 0, 0, 0.851)".
QString AppTheme::css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

#include "AppTheme.moc"
