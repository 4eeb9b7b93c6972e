#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <functional>

// Plain text in one of the theme's fonts and foreground levels; the colour
// follows the desktop's colour scheme. Text is never read as markup.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Foreground { primary, secondary, accent };

    ThemedLabel(const QString &text, const QFont &font, Foreground foreground = Foreground::primary, bool wraps = false,
                QWidget *parent = nullptr);

    // A colour of the caller's, re-read whenever the theme changes.
    void setColorProvider(std::function<QColor()> provider);
    void setForeground(Foreground foreground);

private:
    void applyTheme();

    Foreground level;
    std::function<QColor()> colorProvider;
};
