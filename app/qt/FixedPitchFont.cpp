/*
 * Chooses a font by measuring it, going from the preferred family through the system's fixed font
 * to the installed families.
 */
#include "app/qt/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

bool hasEqualAdvances(const QFont& font)
{
    const QFontMetrics m(font);
    const int width = m.horizontalAdvance(QLatin1Char('i'));
    // Without usable glyphs all advances could be zero and would count as equal.
    if (width <= 0) return false;
    for (const QChar c : {QLatin1Char('W'), QLatin1Char('0'), QLatin1Char(' '), QLatin1Char('^')})
        if (m.horizontalAdvance(c) != width) return false;
    return true;
}

QFont consoleFont()
{
    QFont lucida("Lucida Console");
    lucida.setPointSize(9);
    lucida.setStyleHint(QFont::TypeWriter);
    // Qt silently substitutes a missing family, so the family really matched is compared.
    if (QFontInfo(lucida).family() == "Lucida Console" && hasEqualAdvances(lucida)) return lucida;

    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (hasEqualAdvances(system)) return system;

    for (const QString& family : QFontDatabase::families()) {
        QFont candidate(family);
        // pointSize() is -1 for a font sized in pixels.
        candidate.setPointSize(system.pointSize() > 0 ? system.pointSize() : 9);
        if (QFontInfo(candidate).family() == family && hasEqualAdvances(candidate)) return candidate;
    }
    return system;
}
