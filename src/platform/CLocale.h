#pragma once

// strtod in the "C" locale, whatever locale the process has (the Java VM may change it): the
// value of the longest number at the start of text, 0 when there is none.
double ReadDoubleInCLocale(const char* text);
