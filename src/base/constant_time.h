// Comparing secrets without telling, through the time it takes, how much of a guess
// was right.
#pragma once

#include <string_view>

namespace brenvale::base {

// Whether a and b hold the same bytes. Texts of the same size take the same time
// whatever they hold; the sizes themselves are not hidden.
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace brenvale::base
