/*
 * Declares a fixed-size label widget whose size follows its text, with an optional lower limit on
 * the width.
 */
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

// A key or short code drawn as an accent-tinted key cap.
class ShortcutBadge : public QWidget {
    Q_OBJECT
public:
    ShortcutBadge(const QString &text, std::optional<qreal> minWidth = std::nullopt, QWidget *parent = nullptr);

    QString text() const { return badgeText; }
    void setText(const QString &text);

    QSize sizeHint() const override;
    // Equal to the preferred size, so a layout does not squeeze the text.
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont badgeFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString badgeText;
    std::optional<qreal> minimumWidth;
};
