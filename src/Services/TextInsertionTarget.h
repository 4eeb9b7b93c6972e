#pragma once

#include "Platform/Workspace.h"

#include <memory>

// The running application that is to receive a transcript.
struct TextInsertionTarget {
    std::shared_ptr<RunningApplication> application;
};
