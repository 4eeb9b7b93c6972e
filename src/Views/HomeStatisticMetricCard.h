#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One usage tile of the Home page: a label over a large number.
class HomeStatisticMetricCard : public QWidget {
    Q_OBJECT
public:
    HomeStatisticMetricCard(const QString &title, const QString &value, QWidget *parent = nullptr);

    QString title() const { return titleText; }
    QString value() const { return valueText; }
    void setValue(const QString &value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString titleText;
    QString valueText;
};
