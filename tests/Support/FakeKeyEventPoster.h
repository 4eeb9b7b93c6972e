/*
 * Takes the place of real key posting: a press is either refused or appended to a list with its
 * flags and a steady-clock time, so tests can check order and spacing.
 */
#pragma once

#include "Platform/KeyEventPoster.h"

#include <QList>
#include <QSet>
#include <chrono>

// Records every key press with the time it was posted.
class FakeKeyEventPoster : public KeyEventPoster {
public:
    struct Post {
        quint16 keyCode;
        quint64 flags;
        std::chrono::steady_clock::time_point at;
    };

    bool postKeyPress(quint16 keyCode, quint64 flags) override
    {
        // A refused press returns false and is not recorded, so posts holds successes only.
        if (failsAll || failingKeyCodes.contains(keyCode))
            return false;
        posts.append({keyCode, flags, std::chrono::steady_clock::now()});
        return true;
    }

    QList<quint16> postedKeyCodes() const
    {
        QList<quint16> codes;
        for (const Post &post : posts)
            codes.append(post.keyCode);
        return codes;
    }

    bool failsAll = false;
    QSet<quint16> failingKeyCodes;
    QList<Post> posts;
};
