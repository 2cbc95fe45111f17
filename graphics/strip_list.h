// A strip written straight into the batch as the triangle list DrawStrip
// would make of it, for a caller that works its vertices out one pair at a
// time and would otherwise build the strip only to have it copied.
#pragma once
#include "graphics/sprite_manager.h"

// What DrawStrip does for a strip of count vertices before it copies one
// into the batch (the same checks, flushes and state, in the same order),
// then the batch's room for its 3 × (count - 2) list vertices, taken: the
// caller writes every one of them before anything else draws. Null, with
// nothing changed, where DrawStrip would draw nothing (not drawable, no
// texture, fewer than 3 vertices, no device) or would draw the strip by
// itself (longer than the whole batch): that caller builds the strip and
// hands it to DrawStrip.
//
// Triangle i of the strip (vertices i, i + 1, i + 2) is list vertices
// 3i to 3i + 2: led by strip vertex i, then i + 1, i + 2 for an even i and
// i + 2, i + 1 for an odd one (wound as the strip winds it). Vertex pairs
// 2j - 2, 2j - 1 and 2j, 2j + 1 so give list vertices 6(j - 1) to
// 6(j - 1) + 5 as 2j - 2, 2j - 1, 2j, 2j - 1, 2j + 1, 2j.
BatchVertex* ReserveStripList(SprtCtrlInf* manager, SprtInf* sprt, int count);
