// The ground of the built-in sample, drawn here in integer arithmetic and correctly rounded
// square roots (the same pixels on every machine; no game art): sky with clouds and distant grassy hills, a stretch of castle wall (grey
// blocks with dark mortar and crenellations), a field of grass (light blades, dark gaps between
// them) and a cobbled road across it. Its colours lie near some key colours, as real game scenery
// does: grass about the dark green, stone about the greys, mortar and the gaps between cobbles
// near black, the road's edge near brown. The picture pans two columns a frame.
#pragma once

#include <cstdint>

// Where the parts lie in a frame `height` rows tall: the wall from its merlons' top to its foot,
// and the road from its upper to its lower edge (each edge wanders a few rows about these).
struct SampleSceneryRows {
    int wall_top, wall_bottom;
    int road_top, road_bottom;
};
SampleSceneryRows SampleSceneryRowsFor(int height);

// What lies at pixel (x, y) of frame `frame` of the ground, `width` x `height`.
enum class SampleGround { Sky, Wall, Grass, Dirt, Cobbles };
SampleGround SampleGroundAt(int x, int y, int width, int height, int frame);

// Frame `frame` of the ground as packed RGB24 rows, `stride` bytes apart.
void DrawSampleScenery(uint8_t* rgb, int stride, int width, int height, int frame);
