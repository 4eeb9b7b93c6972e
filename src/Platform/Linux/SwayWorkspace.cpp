/*
 * Finds the application in front by asking sway for its window tree, searching it for the focused
 * node and wrapping that node's process id and name in a RunningApplication. The result is a
 * snapshot: later focus changes do not alter it, while its activate() and isTerminated() act on
 * the stored pid. URLs bypass the IPC and go to the desktop's handler.
 */
#include "Platform/Linux/SwayWorkspace.h"

#include "Platform/Linux/ProcessStatus.h"
#include "Platform/Linux/SwayIpc.h"

#include <QDesktopServices>
#include <QJsonArray>

namespace {

// The focused node of a get_tree reply: a depth-first search through both the
// tiled and the floating children.
std::optional<QJsonObject> focusedNode(const QJsonObject &node)
{
    // The node itself is tested before its children; a missing key reads as false, and a missing
    // child list as empty.
    if (node.value(QStringLiteral("focused")).toBool())
        return node;
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            if (auto found = focusedNode(child.toObject()))
                return found;
        }
    }
    return std::nullopt;
}

// A native window names itself by app id, an XWayland one by its class.
std::optional<QString> applicationName(const QJsonObject &node)
{
    // Tried in order, with the window title last. A null or absent app_id reads as an empty
    // string, so the search moves on to the class.
    for (const QString &name :
         {node.value(QStringLiteral("app_id")).toString(),
          node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString(),
          node.value(QStringLiteral("name")).toString()}) {
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

class SwayRunningApplication : public RunningApplication {
public:
    SwayRunningApplication(std::shared_ptr<SwayIpc> ipc, qint64 pid, std::optional<QString> name)
        : ipc(std::move(ipc)), pid(pid), name(std::move(name))
    {
    }

    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }
    // For pid 4321 the command is "[pid=4321] focus". An exited process is ruled out first,
    // without asking sway.
    bool activate() override { return !isTerminated() && ipc->runCommand(QStringLiteral("[pid=%1] focus").arg(pid)); }
    bool isTerminated() const override { return ProcessStatus::hasExited(pid); }

private:
    // Shared, so the connection outlives the SwayWorkspace while an application object is still
    // held.
    std::shared_ptr<SwayIpc> ipc;
    qint64 pid;
    std::optional<QString> name;
};

} // namespace

SwayWorkspace::SwayWorkspace(const QString &socketPath) : ipc(std::make_shared<SwayIpc>(socketPath)) {}

SwayWorkspace::~SwayWorkspace() = default;

std::shared_ptr<RunningApplication> SwayWorkspace::frontmostApplication()
{
    const auto tree = ipc->request(SwayIpc::MessageType::getTree);
    if (!tree)
        return nullptr;
    const auto node = focusedNode(tree->object());
    // A focused workspace or output is no application.
    if (!node)
        return nullptr;
    const QString type = node->value(QStringLiteral("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
        return nullptr;
    // A container without a pid reads as 0 and is turned away below.
    const qint64 pid = node->value(QStringLiteral("pid")).toInteger();
    if (pid <= 0)
        return nullptr;
    return std::make_shared<SwayRunningApplication>(ipc, pid, applicationName(*node));
}

bool SwayWorkspace::openURL(const QUrl &url)
{
    // True means the request was handed over, not that the page opened.
    return QDesktopServices::openUrl(url);
}
