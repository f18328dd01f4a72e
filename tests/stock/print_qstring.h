#pragma once
#include <QString>
#include <ostream>

// gtest shows QStrings as their text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
