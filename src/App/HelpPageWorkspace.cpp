/*
 * Wraps another workspace and redirects some addresses on their way to it: openURL() asks
 * sectionPage() for a replacement file and passes the original on when the answer is empty.
 */
#include "App/HelpPageWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

HelpPageWorkspace::HelpPageWorkspace(std::shared_ptr<Workspace> workspace) : workspace(std::move(workspace)) {}

std::shared_ptr<RunningApplication> HelpPageWorkspace::frontmostApplication()
{
    return workspace->frontmostApplication();
}

bool HelpPageWorkspace::openURL(const QUrl &url)
{
    const QUrl section = sectionPage(url);
    return workspace->openURL(section.isEmpty() ? url : section);
}

QUrl HelpPageWorkspace::sectionPage(const QUrl &url)
{
    if (!url.isLocalFile() || !url.hasQuery() || url.hasFragment())
        return {};
    // Section names are plain words; nothing of the query may climb out of the folder.
    static const QRegularExpression sectionName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    // Decoded before the match, so a percent-encoded slash is tested as a slash and rejected.
    const QString section = url.query(QUrl::FullyDecoded);
    if (!sectionName.match(section).hasMatch())
        return {};
    // completeBaseName() drops only the last suffix: guide.v2.html with the query Intro leads to
    // guide.v2/Intro.html in the same folder.
    const QFileInfo page(url.toLocalFile());
    const QFileInfo candidate(
        page.dir().filePath(page.completeBaseName() + QLatin1Char('/') + section + QStringLiteral(".html")));
    if (!candidate.isFile())
        return {};
    return QUrl::fromLocalFile(candidate.absoluteFilePath());
}
