#pragma once

#include <QScrollArea>
#include <QString>
#include <optional>

class QVBoxLayout;

// The scrolling frame of a whole page: a left-aligned column of at most
// `width` points over the page background.
class DetailPage : public QScrollArea {
    Q_OBJECT
public:
    DetailPage(const QString &title, const std::optional<QString> &subtitle, bool showsHeader, qreal width,
               QWidget *parent = nullptr);

    // Appends one block of the page body (18 apart).
    void addContent(QWidget *widget);
    QVBoxLayout *contentLayout() const { return column; }

    QString title() const { return pageTitle; }

private:
    class Canvas;
    void applyTheme();

    QString pageTitle;
    QWidget *canvas = nullptr;
    QWidget *columnWidget = nullptr;
    QVBoxLayout *column = nullptr;
};
