#pragma once

#include "Services/AudioRecorder.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/PermissionSettingsRow.h"
#include "Views/StatusPill.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AppModel;
class CapsuleButton;
class InlineNotice;
class QLineEdit;
#include "Views/ThemedLabel.h"

// The first-run setup sheet: the API key and the three permissions in one
// card, shown window-modal over the main window. Everything it shows is read
// live from the model.
//
// Closing it by hand (its Close button, Escape or the window's close button)
// emits `closedByUser`; `accept()` closes it without that signal, for the
// presenter that closes it once setup no longer needs it.
class OnboardingSheetView : public QDialog {
    Q_OBJECT
public:
    enum class Field { apiKey };

    struct OnboardingPermissionRow {
        QString title;
        QString detail;
        QString statusText;
        StatusPill::Tone tone = StatusPill::Tone::active;
        QString buttonTitle;
        bool isProminent = false;
        std::function<void()> action;

        PermissionSettingsRow::Content content() const
        {
            return {title, detail, statusText, tone, buttonTitle, isProminent};
        }
    };

    OnboardingSheetView(AppModel &model, QWidget *parent = nullptr);

    // The permission rows for the model's current values.
    OnboardingPermissionRow accessibilityRow() const;
    OnboardingPermissionRow keyboardMonitoringRow() const;
    OnboardingPermissionRow microphoneRow() const;

    // The footer's text, if one is shown.
    std::optional<QString> footerText() const;

    std::optional<Field> focusedField() const;
    bool showsOpenAIKeyHelp() const { return helpSheet != nullptr; }
    void setShowsOpenAIKeyHelp(bool shows);
    OpenAIKeyHelpSheet *openAIKeyHelpSheet() const { return helpSheet; }

    QLineEdit *apiKeyField() const { return keyField; }
    CapsuleButton *saveButton() const { return saveKeyButton; }
    CapsuleButton *apiKeyHelpButton() const { return keyHelpButton; }
    CapsuleButton *closeButton() const { return closeSheetButton; }
    StatusPill *apiKeyPill() const { return keyPill; }
    QWidget *apiKeyEntry() const { return keyEntry; }
    QWidget *apiKeyReplaceLaterText() const { return keyReplaceLater; }
    PermissionSettingsRow *accessibilityRowView() const { return accessibilityView; }
    PermissionSettingsRow *keyboardMonitoringRowView() const { return keyboardView; }
    PermissionSettingsRow *microphoneRowView() const { return microphoneView; }
    InlineNotice *footerNotice() const { return footer; }

    static constexpr int sheetWidth = 760;

public Q_SLOTS:
    void reject() override;

Q_SIGNALS:
    void closedByUser();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeSetupCard();
    QWidget *makeCredentialsRow();
    void refreshCredentials();
    void refreshDraft();
    void refreshPermissions();
    void refreshFooter();
    void applyTheme();
    void fitHeightToContent();

    AppModel &model;
    QLineEdit *keyField = nullptr;
    CapsuleButton *saveKeyButton = nullptr;
    CapsuleButton *keyHelpButton = nullptr;
    CapsuleButton *closeSheetButton = nullptr;
    StatusPill *keyPill = nullptr;
    QWidget *keyEntry = nullptr;
    ThemedLabel *keyReplaceLater = nullptr;
    PermissionSettingsRow *accessibilityView = nullptr;
    PermissionSettingsRow *keyboardView = nullptr;
    PermissionSettingsRow *microphoneView = nullptr;
    InlineNotice *footer = nullptr;
    QWidget *scrollContent = nullptr;
    QPointer<OpenAIKeyHelpSheet> helpSheet;
};
