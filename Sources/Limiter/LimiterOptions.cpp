/*
 * Turns the texts of two environment variables into limiter options; a text that is missing or not
 * accepted leaves that option at its default.
 */
#include "LimiterOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace trevlin {

LimiterOptions LimiterOptions::fromEnvironment() {
    return fromValues(std::getenv("TREVLIN_NO_KERNEL_HOLD"), std::getenv("TREVLIN_CATCHUP_TEST_SECONDS"));
}

LimiterOptions LimiterOptions::fromValues(const char* noKernelHold, const char* catchUpTestSeconds) {
    LimiterOptions options;
    options.kernelHolds = !(noKernelHold && std::strcmp(noKernelHold, "1") == 0);
    const char* text = catchUpTestSeconds;
    // `strtod` skips leading white space by itself, so " 5" has to be refused here.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return options;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be the number: "10s" is not ten seconds.
    if (end != text && *end == '\0' && std::isfinite(v) && v > 0) options.catchUpIntervalSeconds = v;
    return options;
}

}  // namespace trevlin
