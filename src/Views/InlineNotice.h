/*
 * Declares a one-row notice widget whose text can be read and replaced while its symbol stays the
 * same.
 */
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class ThemedLabel;

// An orange warning line inside a card.
class InlineNotice : public QWidget {
    Q_OBJECT
public:
    explicit InlineNotice(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

private:
    void applyTheme();

    QLabel *symbol = nullptr;
    ThemedLabel *label = nullptr;
};
