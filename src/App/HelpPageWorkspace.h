#pragma once

#include "Platform/Workspace.h"

#include <memory>

// Opens each section of the installed help page as a page of its own.
//
// The app asks for a section as "file:///…/privacy-help.html?Privacy_Microphone",
// but desktop openers hand local files to the browser by path, without query
// or fragment. When "privacy-help/Privacy_Microphone.html" sits beside the
// page, that file is opened instead; every other address passes unchanged.
class HelpPageWorkspace : public Workspace {
public:
    explicit HelpPageWorkspace(std::shared_ptr<Workspace> workspace);

    std::shared_ptr<RunningApplication> frontmostApplication() override;
    bool openURL(const QUrl &url) override;

    // The section page for a help-page address, or an empty address when there is none.
    static QUrl sectionPage(const QUrl &url);

private:
    std::shared_ptr<Workspace> workspace;
};
