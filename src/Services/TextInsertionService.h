#pragma once

#include "Platform/Accessibility.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/Pasteboard.h"
#include "Services/TextInsertionTarget.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Types a transcript into another application: straight into its focused
// element through accessibility, else through the clipboard and the paste
// shortcut, putting the user's clipboard back afterwards. The accessibility
// calls run off the main thread; a target that does not answer in time is
// pasted into, and the transcript then stays on the clipboard.
class TextInsertionService {
public:
    TextInsertionService(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<Pasteboard> pasteboard,
                         std::shared_ptr<KeyEventPoster> keyEventPoster);

    // Throws ZorvanError (accessibilityPermissionDenied, textInsertionFailed).
    // The object must outlive the returned task.
    QCoro::Task<void> insert(QString text, TextInsertionTarget target, bool restoreClipboard, bool replaceTriggerSpace);

    // The range of `text` to replace for a selection, in UTF-16 units; widened
    // over a space just before the selection when asked. None when the
    // selection does not lie within the text.
    static std::optional<Accessibility::TextRange>
    replacementRange(const QString &text, const Accessibility::TextRange &selectedRange, bool replaceTriggerSpace);

private:
    QCoro::Task<void> paste(QString text, std::shared_ptr<RunningApplication> application, bool restoreClipboard,
                            bool deleteTriggerSpace);
    void sendDeleteBackward();
    void sendPasteShortcut();

    std::shared_ptr<Accessibility> m_accessibility;
    std::shared_ptr<Pasteboard> m_pasteboard;
    std::shared_ptr<KeyEventPoster> m_keyEventPoster;
};
