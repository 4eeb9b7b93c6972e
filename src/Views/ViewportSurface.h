#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QAbstractScrollArea;
class SettingsSurface;

// A card (SettingsSurface) around content that may be far taller than the
// page's viewport. The card's shadow is drawn from a picture of the whole
// card, so the card here covers only the part of the content in or near the
// viewport, and a margin beyond it: its rounded ends and shadow are drawn
// where they really are whenever they can be seen, and the picture never
// grows with the content.
class ViewportSurface : public QWidget {
    Q_OBJECT
public:
    // The content reports its height for a width.
    explicit ViewportSurface(QWidget *content, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The part of the content the card covers now, in the content's coordinates.
    QRect coveredPart() const { return covered; }

    // How far beyond the viewport the card reaches (more than its shadow's spread).
    static constexpr int margin = 64;

public Q_SLOTS:
    // The content's height changed.
    void contentChanged();

Q_SIGNALS:
    void coveredPartChanged(const QRect &part);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchViewport();
    void place();

    QWidget *content;
    SettingsSurface *surface;
    QPointer<QAbstractScrollArea> scrollArea;
    QRect covered;
};
