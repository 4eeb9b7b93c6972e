#include "Views/TranslationSettingsRow.h"

#include "Models/TranslationLanguageCatalog.h"
#include "Support/AppTheme.h"
#include "Views/SettingsRow.h"
#include "Views/ThemedLabel.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

TranslationSettingsRow::TranslationSettingsRow(const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    menu = new QComboBox;
    menu->setAccessibleName(title);
    menu->setFixedWidth(220);
    menu->setMaxVisibleItems(16);
    menu->addItem(QStringLiteral("Original language"), QString());
    for (const TranslationLanguage &language : TranslationLanguageCatalog::all())
        menu->addItem(language.displayName, language.code);

    auto *accessory = new QWidget;
    auto *accessoryLayout = new QHBoxLayout(accessory);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    accessoryLayout->addWidget(menu, 0, Qt::AlignRight);

    row = new SettingsRow(title, detail, Qt::AlignTop, accessory);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);

    connect(menu, &QComboBox::activated, this, [this](int index) {
        Q_EMIT selectionChanged(menu->itemData(index).toString());
    });
    applyTheme();
    AppTheme::onChange(this, [this] { applyTheme(); });
}

void TranslationSettingsRow::setDetail(const QString &detail)
{
    row->setDetail(detail);
}

QString TranslationSettingsRow::detail() const
{
    return row->detailLabel() ? row->detailLabel()->text() : QString();
}

QString TranslationSettingsRow::selection() const
{
    return menu->currentData().toString();
}

void TranslationSettingsRow::setSelection(const QString &code)
{
    const QSignalBlocker blocker(menu);
    const int index = menu->findData(code);
    menu->setCurrentIndex(index >= 0 ? index : 0);
}

void TranslationSettingsRow::applyTheme()
{
    menu->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; border: 1px solid %2; border-radius: 7px; padding: 3px 8px;"
                       " color: %3; }"
                       "QComboBox:focus { border: 1px solid %4; }"
                       "QComboBox::drop-down { border: none; width: 18px; }"
                       "QComboBox QAbstractItemView { background: %5; color: %3; border: 1px solid %2;"
                       " selection-background-color: %6; selection-color: %3; outline: none; }")
            .arg(AppTheme::css(AppTheme::surfaceSecondary()), AppTheme::css(AppTheme::border()),
                 AppTheme::css(AppTheme::primaryText()), AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.6)),
                 AppTheme::css(AppTheme::isDarkMode() ? AppTheme::surfaceSecondary() : QColor(Qt::white)),
                 AppTheme::css(AppTheme::withOpacity(AppTheme::accent(), 0.18))));
}
