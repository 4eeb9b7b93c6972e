#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class SettingsRow;

// A row with a pop-up menu of translation targets: "Original language" (the
// empty code) first, then every language of the catalog.
class TranslationSettingsRow : public QWidget {
    Q_OBJECT
public:
    TranslationSettingsRow(const QString &title, const QString &detail, QWidget *parent = nullptr);

    void setDetail(const QString &detail);
    QString detail() const;

    QString selection() const;
    // Shows a code read from the model; does not emit `selectionChanged`.
    void setSelection(const QString &code);
    QComboBox *picker() const { return menu; }

Q_SIGNALS:
    // The user chose an entry.
    void selectionChanged(const QString &code);

private:
    void applyTheme();

    SettingsRow *row = nullptr;
    QComboBox *menu = nullptr;
};
