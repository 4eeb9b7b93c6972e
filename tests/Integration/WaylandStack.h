#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// Why the compositor the Wayland stack was asked for cannot serve these tests,
// or nothing when it runs.
inline std::optional<std::string> waylandStackUnavailable(const char *compositor)
{
    if (qEnvironmentVariable("ZORVAN_WAYLAND_COMPOSITOR") != QLatin1String(compositor))
        return std::string("no ") + compositor + "; run inside scripts/with-wayland-stack.sh " + compositor;
    if (!qEnvironmentVariableIsEmpty("ZORVAN_WAYLAND_UNAVAILABLE"))
        return qEnvironmentVariable("ZORVAN_WAYLAND_UNAVAILABLE").toStdString();
    return std::nullopt;
}

// Skips the test on a developer's machine when the compositor is missing, and
// fails it under CI, where a silent skip would hide a broken stack.
#define ZORVAN_REQUIRE_COMPOSITOR(compositor)                                                                          \
    do {                                                                                                               \
        if (const auto reason = waylandStackUnavailable(compositor)) {                                                 \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                   \
                FAIL() << *reason;                                                                                     \
            GTEST_SKIP() << *reason;                                                                                   \
        }                                                                                                              \
    } while (false)
