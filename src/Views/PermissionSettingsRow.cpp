/*
 * Wraps a SettingsRow whose accessory is a column with the status pill above the action button.
 * The constructor builds the parts once, and setContent() then pushes changed values into them.
 * The button is the exception: rebuildButton() makes it at first and again whenever its prominence
 * changes.
 */
#include "Views/PermissionSettingsRow.h"

#include "Views/CapsuleButton.h"
#include "Views/SettingsRow.h"
#include "Views/ThemedLabel.h"

#include <QVBoxLayout>

PermissionSettingsRow::PermissionSettingsRow(const Content &content, std::function<void()> action, int accessorySpacing,
                                             QWidget *parent)
    : QWidget(parent), current(content), action(std::move(action))
{
    auto *accessory = new QWidget;
    accessoryStack = new QVBoxLayout(accessory);
    accessoryStack->setContentsMargins(0, 0, 0, 0);
    accessoryStack->setSpacing(accessorySpacing);
    statusPill = new StatusPill(content.statusText, content.tone);
    accessoryStack->addWidget(statusPill, 0, Qt::AlignRight);

    row = new SettingsRow(content.title, content.detail, Qt::AlignTop, accessory);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    rebuildButton();
}

void PermissionSettingsRow::setContent(const Content &content)
{
    // Equal content returns early, so a caller may refresh often without touching the widgets.
    if (content == current)
        return;
    // Must be worked out before `current` is overwritten below, or the two values would always
    // match.
    const bool styleChanged = content.isProminent != current.isProminent;
    if (content.title != current.title)
        row->titleLabel()->setText(content.title);
    if (content.detail != current.detail)
        row->setDetail(content.detail);
    statusPill->setText(content.statusText);
    statusPill->setTone(content.tone);
    // Stored before rebuildButton() runs, because that reads the button's title and prominence
    // from `current`.
    current = content;
    if (styleChanged)
        rebuildButton();
    else
        actionButton->setText(content.buttonTitle);
    actionButton->updateGeometry();
}

void PermissionSettingsRow::rebuildButton()
{
    // The style is fixed when a button is made, so a change of prominence makes a new one.
    const bool hadFocus = actionButton && actionButton->hasFocus();
    // On the first call the pointer is null and the delete does nothing. Afterwards it also
    // removes the old button from the layout, so the new one takes its place under the pill.
    delete actionButton;
    actionButton = new CapsuleButton(current.buttonTitle, current.isProminent ? CapsuleButton::Kind::borderedProminent
                                                                              : CapsuleButton::Kind::bordered);
    actionButton->setAutoDefault(false);
    // An empty action is allowed; clicking then does nothing.
    connect(actionButton, &QPushButton::clicked, this, [this] {
        if (action)
            action();
    });
    accessoryStack->addWidget(actionButton, 0, Qt::AlignRight);
    if (hadFocus)
        actionButton->setFocus();
}
