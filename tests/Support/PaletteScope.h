#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <optional>

// Sets the application palette's window and highlight colours, and its text
// colours when given, for one test, and puts the old palette back.
struct PaletteScope {
    QPalette saved = QApplication::palette();
    PaletteScope(const QColor &window, const QColor &highlight, std::optional<QColor> text = std::nullopt)
    {
        QPalette palette = saved;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Highlight, highlight);
        if (text) {
            palette.setColor(QPalette::WindowText, *text);
            palette.setColor(QPalette::Text, *text);
        }
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(saved); }
    PaletteScope(const PaletteScope &) = delete;
    PaletteScope &operator=(const PaletteScope &) = delete;
};
