/*
 * Declares a row whose visible state is a single Content value, replaced as a whole through
 * setContent(). The click action is separate: it is given at construction and stays the same when
 * the content changes.
 */
#pragma once

#include "Views/StatusPill.h"

#include <QString>
#include <QWidget>
#include <functional>

class CapsuleButton;
class QVBoxLayout;
class SettingsRow;

// A permission with its status pill and the button that fixes it.
class PermissionSettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString detail;
        QString statusText;
        StatusPill::Tone tone = StatusPill::Tone::active;
        QString buttonTitle;
        bool isProminent = false;

        // Compares every member, so a field added to Content automatically counts as a change in
        // setContent().
        bool operator==(const Content &) const = default;
    };

    // `accessorySpacing` is the gap between pill and button.
    PermissionSettingsRow(const Content &content, std::function<void()> action, int accessorySpacing = 8,
                          QWidget *parent = nullptr);

    const Content &content() const { return current; }
    void setContent(const Content &content);

    StatusPill *pill() const { return statusPill; }
    CapsuleButton *button() const { return actionButton; }

private:
    void rebuildButton();

    Content current;
    std::function<void()> action;
    SettingsRow *row = nullptr;
    QVBoxLayout *accessoryStack = nullptr;
    StatusPill *statusPill = nullptr;
    // Replaced when `isProminent` changes, so a pointer taken from button() must not be kept
    // across setContent().
    CapsuleButton *actionButton = nullptr;
};
