/*
 * Counts up from the given number until neither path exists, and creates nothing to reserve the
 * result.
 */
#include "XDisplay.h"

#include <filesystem>
#include <string>

namespace trevlin::test {

int freeXDisplay(int first) {
    namespace fs = std::filesystem;
    int number = first;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    return number;
}

}  // namespace trevlin::test
