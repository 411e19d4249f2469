#include "cli/sample_scenery.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    int r, g, b;
};

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

uint32_t Hash(int x, int y, uint32_t salt) {
    return Hash(static_cast<uint32_t>(x) + salt * 0x9E3779B9u, static_cast<uint32_t>(y) ^ (salt * 0x85EBCA6Bu));
}

// Per-pixel grain from -amplitude to amplitude - 1.
int Grain(int x, int y, uint32_t salt, int amplitude) {
    return static_cast<int>(Hash(x, y, salt) % static_cast<uint32_t>(2 * amplitude)) - amplitude;
}

// Smooth value noise, 0..255, on a grid of `cell` pixels; x and y are never negative here.
int Noise(int x, int y, int cell, uint32_t salt = 0) {
    const int gx = x / cell, gy = y / cell;
    const int fx = x % cell, fy = y % cell;
    auto v = [&](int a, int b) { return static_cast<int>(Hash(a, b, salt) & 255); };
    const int top = v(gx, gy) * (cell - fx) + v(gx + 1, gy) * fx;
    const int bottom = v(gx, gy + 1) * (cell - fx) + v(gx + 1, gy + 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

Colour Mix(Colour a, Colour b, int b_share_of_256) {
    const int s = b_share_of_256;
    return Colour{(a.r * (256 - s) + b.r * s) >> 8, (a.g * (256 - s) + b.g * s) >> 8, (a.b * (256 - s) + b.b * s) >> 8};
}

// Columns are shifted by this much so that panning and wobble never reach negative coordinates.
constexpr int kWorldOrigin = 4096;

Colour Sky(int wx, int y, int height) {
    const int t = y * 255 / std::max(1, height * 2 / 5);
    const Colour clear{70 + t / 5, 140 + t / 6, 235};
    // Soft-edged clouds: white where the noise is high, fading into the blue.
    const int n = (Noise(wx / 3, y, 24, 1) * 3 + Noise(wx, y, 10, 2)) / 4 + Grain(wx, y, 27, 3);
    const int cloud = std::clamp((n - 150) * 4, 0, 200);
    return Mix(clear, Colour{232, 238, 246}, cloud);
}

// Grass as game tiles draw it: blades a pixel wide and a few rows tall that wobble sideways,
// light at the tip and darker towards the root, dark gaps between them, and broad patches of
// yellower and deeper green.
Colour Grass(int wx, int y) {
    const int wobble = (Noise(wx, y, 11, 3) - 128) / 50;
    const int column = wx + wobble;
    const uint32_t c = Hash(column, 0, 4);
    const int length = 5 + static_cast<int>(c % 8);
    const int along = (y + static_cast<int>((c >> 8) % 16)) % length;
    const int blade = (y + static_cast<int>((c >> 8) % 16)) / length;
    const int b = static_cast<int>(Hash(column, blade, 5) & 255);
    // Luma-like level 0..255 of the pixel.
    int level;
    if (b < 56) level = 8 + b / 3;  // the shadow between blades
    else level = 70 + (b - 56) * 150 / 200 * (2 * length - along) / (2 * length) + (along == 0 ? 24 : 0);
    level += (Noise(wx, y, 40, 6) - 128) / 5 + Grain(wx, y, 7, 8);
    // A ramp from the gaps' near black through the dark green to the sunlit tips.
    static constexpr Colour kStops[] = {{12, 30, 8}, {42, 94, 26}, {70, 132, 38}, {140, 184, 72}, {182, 208, 104}};
    static constexpr int kAt[] = {0, 90, 150, 225, 255};
    level = std::clamp(level, 0, 255);
    int i = 0;
    while (i < 3 && level > kAt[i + 1]) ++i;
    Colour g = Mix(kStops[i], kStops[i + 1], (level - kAt[i]) * 256 / (kAt[i + 1] - kAt[i]));
    // Dry and lush patches.
    const int patch = Noise(wx, y, 90, 8) - 128;
    g.r += patch / 6;
    g.b -= patch / 10;
    return g;
}

// A wall of dressed blocks in courses 22 rows tall, dark mortar between, each block its own
// grey, with grain and blotches, a lit upper and left edge and a shadowed lower and right one,
// and moss here and there.
Colour Wall(int u, int v) {
    constexpr int kCourse = 22, kBlock = 46, kMortar = 2;
    const int course = v / kCourse, in_course = v % kCourse;
    const int shifted = u + static_cast<int>(Hash(course, 0, 9) % kBlock);
    const int block = shifted / kBlock, in_block = shifted % kBlock;
    if (in_course < kMortar || in_block < kMortar) {
        const int m = 40 + Grain(u, v, 10, 9);
        return Colour{m + 2, m, m - 2};
    }
    const uint32_t h = Hash(block, course, 11);
    const int grey = 104 + static_cast<int>(h % 64);
    const int tint = static_cast<int>((h >> 8) % 13) - 6;
    int level = grey + (Noise(u, v, 7, 12) - 128) / 6 + Grain(u, v, 13, 14);
    if (in_course == kMortar || in_block == kMortar) level += 22;
    if (in_course == kCourse - 1 || in_block == kBlock - 1) level -= 30;
    Colour s{level + tint, level, level - tint};
    if (Noise(u, v, 18, 14) > 196 && (Hash(u, v, 15) & 3) != 0) s = Colour{s.r - 24, s.g - 4, s.b - 30};
    return s;
}

// Cobbles: rounded stones about 15 pixels across (cells of a jittered grid, each pixel the
// nearest stone's), darker to their rims, with dark gaps between them.
Colour Cobbles(int u, int y) {
    constexpr int kCell = 15;
    const int gx = u / kCell, gy = y / kCell;
    double nearest = 1e9, second = 1e9;
    int id_x = 0, id_y = 0, dx_near = 0, dy_near = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const int cx = gx + i, cy = gy + j;
            const uint32_t h = Hash(cx, cy, 16);
            const int px = cx * kCell + 2 + static_cast<int>(h % (kCell - 4));
            const int py = cy * kCell + 2 + static_cast<int>((h >> 8) % (kCell - 4));
            const int dx = u - px, dy = y - py;
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            if (d < nearest) {
                second = nearest;
                nearest = d;
                id_x = cx;
                id_y = cy;
                dx_near = dx;
                dy_near = dy;
            } else if (d < second) {
                second = d;
            }
        }
    const double rim = second - nearest;  // twice the distance to the nearest other stone
    if (rim < 2.0) {
        const int m = 34 + Grain(u, y, 17, 8);
        return Colour{m + 3, m, m - 3};
    }
    const uint32_t h = Hash(id_x, id_y, 18);
    const int grey = 108 + static_cast<int>(h % 56);
    const int warm = 4 + static_cast<int>((h >> 8) % 10);
    int level = grey + Grain(u, y, 19, 12) + (Noise(u, y, 5, 20) - 128) / 8;
    level -= std::max(0, 8 - static_cast<int>(rim)) * 4;  // the rounded rim falls into shadow
    level -= (dx_near + dy_near) * 2;                     // lit from the upper left
    return Colour{level + warm, level, level - warm};
}

// The packed dirt along the road's edges.
Colour Dirt(int wx, int y) {
    const int level = 88 + Grain(wx, y, 21, 12) + (Noise(wx, y, 4, 22) - 128) / 8;
    return Colour{level + 8, level - 10, level - 34};
}

void Put(uint8_t* p, Colour c) {
    p[0] = Clamp(c.r);
    p[1] = Clamp(c.g);
    p[2] = Clamp(c.b);
}

}  // namespace

SampleSceneryRows SampleSceneryRowsFor(int height) {
    return SampleSceneryRows{height * 57 / 200, height / 2, height * 27 / 40, height * 79 / 100};
}

namespace {

// Where the parts of one column of the panning world lie.
struct SceneryColumn {
    bool wall;
    int sky_ends, road_top, road_bottom, edge;
};

constexpr int kWallShadow = 7;

int WallLeft(int width) { return kWorldOrigin + width * 37 / 100; }

SceneryColumn ColumnAt(int wx, int width, int height, const SampleSceneryRows& rows) {
    // The wall stands on this span of the panning world, crenellated along its top.
    constexpr int kMerlon = 30, kCrenel = 26, kMerlonRows = 18;
    const int wall_left = WallLeft(width), wall_right = kWorldOrigin + width * 155 / 100;
    const bool wall = wx >= wall_left && wx < wall_right;
    const int horizon = height * 31 / 100;
    const int hill = horizon - height * 11 / 200 + Noise(wx / 2, 0, 64, 23) * (height * 11 / 100) / 255;
    const int merlon_top =
        (wx - wall_left) % (kMerlon + kCrenel) < kMerlon ? rows.wall_top : rows.wall_top + kMerlonRows;
    return SceneryColumn{wall, wall ? merlon_top : hill, rows.road_top + (Noise(wx, 0, 160, 24) - 128) / 20,
                         rows.road_bottom + (Noise(wx, 1, 140, 25) - 128) / 20,
                         2 + static_cast<int>(Hash(wx, 0, 26) % 3)};
}

SampleGround GroundIn(const SceneryColumn& c, int y, const SampleSceneryRows& rows) {
    if (y < c.sky_ends) return SampleGround::Sky;
    if (c.wall && y < rows.wall_bottom) return SampleGround::Wall;
    if (y >= c.road_top + c.edge && y < c.road_bottom - c.edge) return SampleGround::Cobbles;
    if (y >= c.road_top && y < c.road_bottom) return SampleGround::Dirt;
    return SampleGround::Grass;
}

int WorldColumn(int x, int frame) { return kWorldOrigin + x + frame * 2; }

}  // namespace

SampleGround SampleGroundAt(int x, int y, int width, int height, int frame) {
    const SampleSceneryRows rows = SampleSceneryRowsFor(height);
    return GroundIn(ColumnAt(WorldColumn(x, frame), width, height, rows), y, rows);
}

void DrawSampleScenery(uint8_t* rgb, int stride, int width, int height, int frame) {
    const SampleSceneryRows rows = SampleSceneryRowsFor(height);
    for (int x = 0; x < width; ++x) {
        const int wx = WorldColumn(x, frame);
        const SceneryColumn column = ColumnAt(wx, width, height, rows);
        for (int y = 0; y < height; ++y) {
            Colour c;
            switch (GroundIn(column, y, rows)) {
                case SampleGround::Sky: c = Sky(wx, y, height); break;
                case SampleGround::Wall: c = Wall(wx - WallLeft(width), y - rows.wall_top); break;
                case SampleGround::Cobbles: c = Cobbles(wx, y); break;
                case SampleGround::Dirt: c = Dirt(wx, y); break;
                case SampleGround::Grass:
                    c = Grass(wx, y);
                    // The hills beyond the wall fade into the haze; the wall casts a short shadow.
                    if (!column.wall && y < rows.wall_bottom)
                        c = Mix(c, Colour{150, 190, 228},
                                90 * (rows.wall_bottom - y) / (rows.wall_bottom - rows.wall_top));
                    if (column.wall && y < rows.wall_bottom + kWallShadow) c = Mix(c, Colour{0, 0, 0}, 110);
                    break;
            }
            Put(rgb + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3, c);
        }
    }
}
