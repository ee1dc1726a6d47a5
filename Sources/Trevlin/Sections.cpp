/*
 * Gives each section its title and symbol and finds a section by its title. sectionFromTitle()
 * compares with what sectionTitle() returns, which is the untranslated text, since
 * QT_TRANSLATE_NOOP only marks a string for translation.
 */
#include "Sections.h"

#include <QtGlobal>

#include <cctype>

namespace trevlin {

const char* sectionTitle(Section section) {
    switch (section) {
    case Section::overview: return QT_TRANSLATE_NOOP("trevlin::Sections", "Overview");
    case Section::apps: return QT_TRANSLATE_NOOP("trevlin::Sections", "Apps");
    case Section::automatic: return QT_TRANSLATE_NOOP("trevlin::Sections", "Automatic");
    case Section::settings: return QT_TRANSLATE_NOOP("trevlin::Sections", "Settings");
    }
    return QT_TRANSLATE_NOOP("trevlin::Sections", "Overview");
}

const char* sectionSymbol(Section section) {
    switch (section) {
    case Section::overview: return "gauge.with.dots.needle.50percent";
    case Section::apps: return "square.grid.2x2";
    case Section::automatic: return "wand.and.stars";
    case Section::settings: return "gearshape";
    }
    return "gauge.with.dots.needle.50percent";
}

std::optional<Section> sectionFromTitle(std::string_view title) {
    for (Section s : kAllSections) {
        std::string_view candidate = sectionTitle(s);
        // Equal lengths keep candidate[i] within range below, and an empty title matches no
        // section.
        if (candidate.size() != title.size()) continue;
        bool same = true;
        // Each character goes through unsigned char, because tolower() is undefined for negative
        // values other than EOF. "APPS" and "apps" both give Section::apps.
        for (size_t i = 0; i < title.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(title[i])) ==
                   std::tolower(static_cast<unsigned char>(candidate[i]));
        if (same) return s;
    }
    return std::nullopt;
}

}  // namespace trevlin
