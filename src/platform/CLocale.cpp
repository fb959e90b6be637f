/*
 * Parses with one "C" locale object, made on the first call and kept.
 */
#include "platform/CLocale.h"

#include <cstdlib>
#include <locale.h>

double ReadDoubleInCLocale(const char* text)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text, nullptr, cLocale);
}
