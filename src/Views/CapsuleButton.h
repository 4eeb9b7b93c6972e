#pragma once

#include <QPushButton>
#include <QString>

// A push button in one of the shared styles: bordered or bordered-prominent
// capsules, or borderless; small inside cards, regular elsewhere.
class CapsuleButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { bordered, borderedProminent, borderless };
    enum class Size { small, regular };

    CapsuleButton(const QString &text, Kind kind, Size size = Size::small, QWidget *parent = nullptr);

    // A symbol of the application's own drawn before the text (or alone).
    void setSymbol(const QString &name);
    // Destructive buttons draw their text in red.
    void setDestructive(bool destructive);
    // Where symbol and text sit in a button wider than they are; centred unless set.
    void setContentAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont buttonFont() const;
    int symbolSize() const;
    int horizontalPadding() const;
    int verticalPadding() const;

    Kind kind;
    Size size;
    QString symbolName;
    bool destructive = false;
    Qt::Alignment contentAlignment = Qt::AlignHCenter;
    bool hovered = false;
};
