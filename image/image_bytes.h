#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The chip with the largest capacity holds 64 KiB, so one image of that size serves every chip; smaller
// chips use its beginning.
inline constexpr std::size_t ImageSize = 65536;

using ImageBytes = std::array<std::uint8_t, ImageSize>;
