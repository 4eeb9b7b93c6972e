#pragma once

#include "Models/AppSection.h"

#include <QWidget>
#include <optional>

class QListWidget;
class SidebarPinnedRow;

// The left column of the main window: Home and Dictionary in a list, and
// Settings pinned below it.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(QWidget *parent = nullptr);

    // Shows the binding's value: the matching list row or the pinned row.
    void setSelection(std::optional<AppSection> selection);
    std::optional<AppSection> selection() const { return current; }

    // Label and symbol of a section, the same in both row kinds.
    static QString label(AppSection section);
    static QString symbolName(AppSection section);

    QListWidget *list() const { return sectionList; }
    SidebarPinnedRow *pinnedRow() const { return settingsRow; }

Q_SIGNALS:
    // The user chose a row (none when the list lost its selection).
    void selectionRequested(std::optional<AppSection> selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();

    QListWidget *sectionList = nullptr;
    SidebarPinnedRow *settingsRow = nullptr;
    std::optional<AppSection> current;
    bool updating = false;
};
