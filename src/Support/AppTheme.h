#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <functional>

class QObject;

// The shared colours and fonts of every page and sheet. Colours are resolved
// each time they are read, so the light and dark values follow the desktop's
// colour scheme and the accent follows its highlight colour.
class AppTheme {
public:
    AppTheme() = delete;

    static QColor accent();
    static QColor pageBackground();
    static QColor surface();
    static QColor surfaceSecondary();
    static QColor border();
    static QColor accentMutedBackground();
    static QColor accentMutedBorder();

    static QFont heroTitle();
    static QFont sectionTitle();
    static QFont rowTitle();
    static QFont rowDetail();
    static QFont body();
    static QFont metricValue();

    // The desktop's counterparts of the named system colours and of the
    // primary and secondary foreground levels.
    static QColor green();
    static QColor orange();
    static QColor primaryText();
    static QColor secondaryText();

    // Dark when the application palette's window colour is dark.
    static bool isDarkMode();

    // The system font at a size given in device-independent points (one point
    // is one logical pixel, as the layout lengths are).
    static QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal, bool rounded = false);

    // A rounded rectangle with continuous-curvature corners; falls back to
    // circular corners where the continuous curve would not fit.
    static QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);
    static QPainterPath capsule(const QRectF &rect);

    // One of the application's monochrome symbols (resources/icons), drawn in
    // the given colour at the given size in logical pixels.
    static QPixmap symbol(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
    static QIcon symbolIcon(const QString &name, const QColor &color, int size);

    // Runs `action` whenever the colours may have changed (colour scheme or
    // highlight colour of the desktop), for as long as `context` lives.
    static QMetaObject::Connection onChange(QObject *context, std::function<void()> action);

    // A colour with its alpha multiplied by `opacity`.
    static QColor withOpacity(QColor color, qreal opacity);
    // The pen of the keyboard-focus ring every control draws.
    static QPen focusRingPen();
    // "rgba(r, g, b, a)" for style sheets.
    static QString css(const QColor &color);

private:
    class Watcher;
    static QColor dynamicColor(const QColor &light, const QColor &dark);
};
