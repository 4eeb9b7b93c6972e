#pragma once

#include "Models/TranscriptionMode.h"

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class TranscriptionModeOptionButtonStyle;

// A row with the two-way choice of transcription priority: "Speed" or "Quality".
class TranscriptionModeSettingsRow : public QWidget {
    Q_OBJECT
public:
    TranscriptionModeSettingsRow(const QString &title, const QString &detail, QWidget *parent = nullptr);

    TranscriptionMode selection() const { return current; }
    // Shows the value read from the model.
    void setSelection(TranscriptionMode mode);

    QPushButton *button(TranscriptionMode mode) const;
    TranscriptionModeOptionButtonStyle *buttonStyle(TranscriptionMode mode) const;

    static QString label(TranscriptionMode mode);
    static QString helpText(TranscriptionMode mode);

Q_SIGNALS:
    // A button was pressed, also the one already selected.
    void selectionChanged(TranscriptionMode mode);

private:
    TranscriptionMode current = TranscriptionMode::fast;
    QList<QPushButton *> buttons;
    QList<TranscriptionModeOptionButtonStyle *> styles;
};
