#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Reads JSON that comes from outside: a document nested deeper than maxDepth
// is refused before it is parsed, so that nothing later walks, copies or
// destroys it recursively.
class BoundedJsonReader {
public:
    // Far beyond any reply the application reads (theirs nest 4 deep).
    static constexpr int maxDepth = 64;

    // Thrown for a document nested deeper than maxDepth.
    class TooDeep : public std::runtime_error {
    public:
        TooDeep() : std::runtime_error("The JSON document is nested too deeply.") {}
    };

    // Throws TooDeep, or the reader's nlohmann::json::exception.
    static nlohmann::json read(const QByteArray &data);

    // Whether arrays and objects nest more than `limit` levels anywhere.
    static bool nestsDeeperThan(const QByteArray &data, int limit);
};
