#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class ThemedLabel;

// The standard row of a card: title, optional explanation, and a control on
// the right, at least 16 apart.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &title, const std::optional<QString> &detail, Qt::Alignment alignment, QWidget *accessory,
                QWidget *parent = nullptr);

    ThemedLabel *titleLabel() const { return titleText; }
    ThemedLabel *detailLabel() const { return detailText; }
    QWidget *accessory() const { return accessoryWidget; }

    // Changes the explanation in place (the row keeps its controls).
    void setDetail(const QString &detail);

private:
    ThemedLabel *titleText = nullptr;
    ThemedLabel *detailText = nullptr;
    QWidget *accessoryWidget = nullptr;
};
