// The mip levels of the grid textures, painted on the CPU.
#pragma once

#include <koImage/Object.h>

#include <vector>

namespace Ko::GL::detail {

/// One level of the rectangular grid's texture: size × size pixels with
/// `divisions` cells a side.
struct GridLevel {
    int size;
    int divisions;
    bool operator==(const GridLevel&) const = default;
};

/// The levels from 0 on: the size halves each level, the divisions drop to a
/// fifth when the size falls below twice their number, down to 3 pixels
/// (100/10, 50/10, 25/10, 12/2, 6/2, 3/0).
std::vector<GridLevel> getGridLevels();

/// An RGB level image (row alignment 4, bottom-up): white, a border in
/// 0xC08040 and, with more than one division, the inner cell lines.
void paintGridLevel(Image::Object& image, const GridLevel& level);

/// One level of the polar grid's texture.
struct PolarLevel {
    int size;       //!< pixels a side
    int inner;      //!< radius of the opaque disc
    int tickRadius; //!< radius where the longest ticks end
    int ticks;      //!< number of angle ticks
    bool operator==(const PolarLevel&) const = default;
};

/// The nine levels of 1024 down to 4 pixels.
std::vector<PolarLevel> getPolarLevels();

/// An angle tick: a line from (x0, y0) to (x1, y1).
struct PolarTick {
    int x0, y0, x1, y1;
};

/// The ticks of a level, one per 360 / ticks degrees up to 360: from the
/// inner radius inwards, to the tick radius every 15 degrees, three quarters
/// of the way every 5 degrees and half the way otherwise.
std::vector<PolarTick> getPolarTicks(const PolarLevel& level);

/// An RGBA level image (row alignment 4, bottom-up): a white disc, opaque up
/// to the inner radius and fading to transparent at the rim, with a centre
/// cross and the ticks in 0xFFC08040.
void paintPolarLevel(Image::Object& image, const PolarLevel& level);

} // namespace Ko::GL::detail
