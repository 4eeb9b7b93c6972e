/*
 * Parses JSON only after a linear scan has shown that its nesting stays within maxDepth; deeper
 * input throws TooDeep before the parser sees it. Malformed JSON within the limit raises the
 * parser's own exception.
 */
#include "Support/BoundedJsonReader.h"

nlohmann::json BoundedJsonReader::read(const QByteArray &data)
{
    if (nestsDeeperThan(data, maxDepth))
        throw TooDeep();
    return nlohmann::json::parse(data.begin(), data.end());
}

bool BoundedJsonReader::nestsDeeperThan(const QByteArray &data, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : data) {
        if (inString) {
            // An escaped quote does not end the string, and brackets inside strings are not
            // counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Depth equal to the limit passes: with limit 2, "[[1]]" is accepted and a third open
            // bracket stops the scan at once.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            // An unbalanced document is the parser's to refuse.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}
