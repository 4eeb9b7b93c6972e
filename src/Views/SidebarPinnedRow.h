#pragma once

#include "Models/AppSection.h"

#include <QAbstractButton>

// The Settings row pinned below the section list; drawn like a selected row
// while its section is chosen. The whole rounded shape takes clicks.
class SidebarPinnedRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarPinnedRow(AppSection section, QWidget *parent = nullptr);

    AppSection section() const { return rowSection; }
    bool isSelected() const { return selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppSection rowSection;
    bool selected = false;
};
