// Messages the board view posts to the boxes it opens.
#pragma once

#include <cstdint>

namespace kvs::ui {

// Ends a timed box: the box answers -1.
constexpr std::uint32_t WM_CLOSETIMEDBOX = 0x0400 + 0x130;

}  // namespace kvs::ui
