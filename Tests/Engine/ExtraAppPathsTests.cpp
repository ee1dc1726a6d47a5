/*
 * Runs parseExtraAppPaths over a table of strings and compares each result with a set, so the
 * order of the pieces carries no meaning and a path given twice yields one entry.
 */
#include "ExtraAppPaths.h"

#include <gtest/gtest.h>

using namespace trevlin;

TEST(ExtraAppPaths, SplitsOnColonsAndDropsEmptyPieces) {
    using Paths = std::set<std::string>;
    const std::pair<const char*, Paths> cases[] = {
        {"", {}},
        {":::", {}},
        {"/a.desktop", {"/a.desktop"}},
        {"/a.desktop:/b.desktop", {"/a.desktop", "/b.desktop"}},
        {":/a.desktop::/b.desktop:", {"/a.desktop", "/b.desktop"}},
        {"/a.desktop:/a.desktop", {"/a.desktop"}},
        {"/with space/a b.desktop", {"/with space/a b.desktop"}},
    };
    for (const auto& [value, paths] : cases) EXPECT_EQ(parseExtraAppPaths(value), paths) << '"' << value << '"';
}
