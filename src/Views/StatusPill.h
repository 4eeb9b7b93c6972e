#pragma once

#include <QString>
#include <QWidget>

// A small capsule label coloured by tone.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    enum class Tone { success, warning, active };

    StatusPill(const QString &text, Tone tone, QWidget *parent = nullptr);

    QString text() const { return pillText; }
    Tone tone() const { return pillTone; }
    void setText(const QString &text);
    void setTone(Tone tone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Text, fill and outline of a tone, as drawn.
    struct Colors {
        QColor text;
        QColor fill;
        QColor outline;
    };
    static Colors colors(Tone tone);
    static QFont pillFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString pillText;
    Tone pillTone;
};
