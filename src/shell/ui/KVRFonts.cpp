/*
 * Registers fallback faces for Arial and Lucida Grande once, then hands out Arial fonts sized in
 * pixels that Qt resolves through those substitutions.
 */
#include "shell/ui/KVRFonts.h"

#include <QStringList>

void KVRFonts::installSubstitutions() {
    // A function-local static is initialized only on the first call, so later calls skip the
    // insertion.
    static const bool installed = [] {
        QFont::insertSubstitutions(QStringLiteral("Arial"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitution(QStringLiteral("Lucida Grande"), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)installed;
}

QFont KVRFonts::arial(int pixelSize) {
    installSubstitutions();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    return font;
}
