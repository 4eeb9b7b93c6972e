#pragma once

#include <QWidget>

class QVBoxLayout;

// The rounded card that holds rows. Controls inside take the small size.
class SettingsSurface : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSurface(QWidget *parent = nullptr);

    void addContent(QWidget *widget);
    QVBoxLayout *contentLayout() const { return stack; }

    static constexpr qreal cornerRadius = 20.0;
    // The font of small controls (buttons, switches, pickers inside cards).
    static QFont smallControlFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *stack = nullptr;
};
