#include "Views/WideMessageBox.h"

#include <QGridLayout>
#include <QShowEvent>
#include <QSpacerItem>

int WideMessageBox::titleWidth() const
{
    // Title bars draw the title bold and somewhat larger than body text, and
    // keep an icon and three buttons beside it.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    const int text = QFontMetrics(titleFont).horizontalAdvance(windowTitle());
    return std::max(360, text + 180);
}

void WideMessageBox::showEvent(QShowEvent *event)
{
    // The box sizes itself from its layout; a spacer across the bottom row sets its least width.
    if (!widened) {
        widened = true;
        if (auto *grid = qobject_cast<QGridLayout *>(layout()))
            grid->addItem(new QSpacerItem(titleWidth(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                          0, 1, grid->columnCount());
    }
    QMessageBox::showEvent(event);
}
