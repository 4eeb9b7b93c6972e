#pragma once

#include <QDialog>
#include <QUrl>

class CapsuleButton;

// How to get an OpenAI API key, in three steps, with links to the provider's
// pages. Shown window-modal over whichever window presents it; it touches no
// model and closes with its close button, "Done" or Return.
class OpenAIKeyHelpSheet : public QDialog {
    Q_OBJECT
public:
    explicit OpenAIKeyHelpSheet(QWidget *parent = nullptr);

    static const QUrl &apiKeysURL();
    static const QUrl &billingURL();
    static const QUrl &quickstartURL();

    CapsuleButton *closeButton() const { return closeXButton; }
    CapsuleButton *doneButton() const { return doneCapsule; }
    CapsuleButton *apiKeysButton() const { return apiKeysLink; }
    CapsuleButton *billingButton() const { return billingLink; }
    CapsuleButton *quickstartButton() const { return quickstartLink; }

    static constexpr int sheetWidth = 480;

private:
    void applyTheme();

    CapsuleButton *closeXButton = nullptr;
    CapsuleButton *doneCapsule = nullptr;
    CapsuleButton *apiKeysLink = nullptr;
    CapsuleButton *billingLink = nullptr;
    CapsuleButton *quickstartLink = nullptr;
};
