#pragma once
// The form in which the track list's search compares texts: lower-cased, decomposed into
// base letters and combining marks, with the non-spacing marks (accents) dropped, so that
// "ete" finds "Été" and "tango" finds "TANGÓ". Both the typed text and the titles go
// through it, code point by code point. U+0000 is dropped too, which leaves it free to
// separate texts held one after another.
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace dj {

// Appends the folded form of UTF-8 text; bytes that are not UTF-8 are skipped.
void append_search_fold(std::string_view utf8, std::u16string &out);
// Appends the folded form of `text`; a lone surrogate is kept as it is.
void append_search_fold(QStringView text, std::u16string &out);
std::u16string search_fold(QStringView text);

}  // namespace dj
