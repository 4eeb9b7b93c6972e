#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch tinted with the accent colour; checkable, with an optional
// text label on its leading side.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &label = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    QSize trackSize() const;
    void animateKnob();

    QVariantAnimation knob; // 0 = off, 1 = on
};
