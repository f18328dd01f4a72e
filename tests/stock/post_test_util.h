#pragma once
// Helpers shared by the posting tests of this folder.
#include <gtest/gtest.h>

#include <QString>

#include "dm.h"

namespace stocktest {

inline QString U(const char* s) { return QString::fromUtf8(s); }

// Message of the EDbError a call raises (the transaction rolled back), empty
// when none.
template <class F>
QString Refusal(F f) {
  try {
    f();
  } catch (const EDbError& e) {
    EXPECT_FALSE(DM().InTransaction());
    return e.Text();
  }
  return QString();
}

}  // namespace stocktest

using stocktest::Refusal;
using stocktest::U;
