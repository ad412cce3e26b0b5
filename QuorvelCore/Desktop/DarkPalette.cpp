// The dark appearance's colours, their alphas and the contrast floors they meet.
#include "QuorvelCore/Desktop/DarkPalette.h"

namespace quorvel::DarkPalette {

// Function-local constants, so that colour roles built during another file's static initialisation find
// them made.

const Swatch& ground() {
    static const Swatch swatch{"ground", 0x0B1310};
    return swatch;
}

const Swatch& raised() {
    static const Swatch swatch{"raised", 0x1E2C26};
    return swatch;
}

const Swatch& inset() {
    static const Swatch swatch{"inset", 0x2D3E36};
    return swatch;
}

const Swatch& ink() {
    static const Swatch swatch{"ink", 0xFCF7EF};
    return swatch;
}

const Swatch& inkSecondary() {
    static const Swatch swatch{"inkSecondary", 0xE3DFD9};
    return swatch;
}

const Swatch& inkTertiary() {
    static const Swatch swatch{"inkTertiary", 0xCAC2B4};
    return swatch;
}

const Swatch& increasedInk() {
    static const Swatch swatch{"ink+contrast", 0xFEFDFB};
    return swatch;
}

const Swatch& increasedInkSecondary() {
    static const Swatch swatch{"inkSecondary+contrast", 0xF1EEEA};
    return swatch;
}

const Swatch& increasedInkTertiary() {
    static const Swatch swatch{"inkTertiary+contrast", 0xDFD8CD};
    return swatch;
}

const Swatch& brand() {
    static const Swatch swatch{"brand", 0x1F694D};
    return swatch;
}

const Swatch& brandInk() {
    static const Swatch swatch{"brandInk", 0x63C79B};
    return swatch;
}

const Swatch& attention() {
    static const Swatch swatch{"attention", 0xF2A44B};
    return swatch;
}

const std::vector<Swatch>& textSurfaces() {
    static const std::vector<Swatch> list{ground(), raised(), inset()};
    return list;
}

const std::vector<Swatch>& inkWeights() {
    static const std::vector<Swatch> list{ink(), inkSecondary(), inkTertiary()};
    return list;
}

const std::vector<Swatch>& increasedInkWeights() {
    static const std::vector<Swatch> list{increasedInk(), increasedInkSecondary(), increasedInkTertiary()};
    return list;
}

const std::vector<Swatch>& accentInks() {
    static const std::vector<Swatch> list{brandInk(), attention()};
    return list;
}

Swatch selectionTint(const Swatch& base) {
    return brandInk().over(base, selectionAlpha);
}

} // namespace quorvel::DarkPalette
