#pragma once

#include <QMessageBox>

// A message box at least as wide as its title needs in the window manager's
// title bar, so the title is not cut short.
class WideMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

    // The width the title bar needs for the title, with room for its buttons.
    int titleWidth() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool widened = false;
};
