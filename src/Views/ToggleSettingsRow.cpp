/*
 * Wraps a SettingsRow around a switch and passes the switch's clicks on as `toggled`, while values
 * set from code stay silent.
 */
#include "Views/ToggleSettingsRow.h"

#include "Views/SettingsRow.h"
#include "Views/ToggleSwitch.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

ToggleSettingsRow::ToggleSettingsRow(const QString &title, const QString &detail, QWidget *parent) : QWidget(parent)
{
    toggleSwitch = new ToggleSwitch;
    toggleSwitch->setAccessibleName(title);
    auto *row = new SettingsRow(title, detail, Qt::AlignVCenter, toggleSwitch);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    // `clicked` carries the new checked state and, unlike the switch's own `toggled`, is not
    // emitted by setChecked().
    connect(toggleSwitch, &ToggleSwitch::clicked, this, &ToggleSettingsRow::toggled);
}

bool ToggleSettingsRow::isOn() const
{
    return toggleSwitch->isChecked();
}

void ToggleSettingsRow::setIsOn(bool on)
{
    // Also silences the switch's own signals for listeners that reached it through toggle().
    const QSignalBlocker blocker(toggleSwitch);
    toggleSwitch->setChecked(on);
}
