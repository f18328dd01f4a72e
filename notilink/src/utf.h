#pragma once
// UTF-8 <-> UTF-16 for the texts handed to callers. Broken input becomes U+FFFD.
#include <string>
#include <string_view>

namespace notilink {

std::u16string Utf16(std::string_view s);
std::string Utf8(std::u16string_view s);

}  // namespace notilink
