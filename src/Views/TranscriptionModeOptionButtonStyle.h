#pragma once

#include <QObject>
#include <QVariantAnimation>

class QAbstractButton;
class QPainter;

// The look of one transcription-priority option: an accent-tinted rounded
// rectangle when selected, a plain one otherwise, dimmed while pressed.
// Installed on a button, it draws that button in place of the widget style.
class TranscriptionModeOptionButtonStyle : public QObject {
    Q_OBJECT
public:
    static constexpr qreal pressedOpacity = 0.82;

    TranscriptionModeOptionButtonStyle(QAbstractButton *button, bool isSelected);

    bool isSelected() const { return selected; }
    void setIsSelected(bool isSelected);
    // The opacity the button is drawn with at this moment.
    qreal opacity() const;

    // Draws the label of `button` in the style's look.
    void makeBody(QPainter &painter, const QAbstractButton &button) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void animateOpacity(qreal target);

    QAbstractButton *button;
    bool selected;
    QVariantAnimation fade;
};
