/*
 * Scans the value once from colon to colon, gathering pieces in a set, so duplicates merge.
 */
#include "ExtraAppPaths.h"

namespace trevlin {

std::set<std::string> parseExtraAppPaths(std::string_view value) {
    std::set<std::string> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        if (end > start) out.emplace(value.substr(start, end - start));
        // After the last piece this is size + 1, which ends the loop.
        start = end + 1;
    }
    return out;
}

}  // namespace trevlin
