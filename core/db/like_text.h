#pragma once
#include <QString>

// Search texts inside `like`: the user's text is matched as typed, so its
// "%", "_" and "\" are escaped and every `like` that takes such a pattern is
// followed by kLikeEscape.
inline constexpr const char* kLikeEscape = " escape '\\'";

// The text with the like wildcards escaped.
inline QString LikeEscaped(const QString& text) {
  QString out;
  out.reserve(text.size() + 4);
  for (const QChar c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// "%" + text + "%": the rows whose column contains the text.
inline QString LikeContains(const QString& text) { return '%' + LikeEscaped(text) + '%'; }
// text + "%": the rows whose column begins with the text.
inline QString LikeStarts(const QString& text) { return LikeEscaped(text) + '%'; }
