#pragma once

#include <QString>
#include <QWidget>

class SettingsRow;
class ToggleSwitch;

// A row with a switch on the right.
class ToggleSettingsRow : public QWidget {
    Q_OBJECT
public:
    ToggleSettingsRow(const QString &title, const QString &detail, QWidget *parent = nullptr);

    bool isOn() const;
    // Shows a value read from the model; does not emit `toggled`.
    void setIsOn(bool on);
    ToggleSwitch *toggle() const { return toggleSwitch; }

Q_SIGNALS:
    // The user flipped the switch.
    void toggled(bool on);

private:
    ToggleSwitch *toggleSwitch = nullptr;
};
