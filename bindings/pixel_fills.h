#pragma once
// Software painting on packed RGBA buffers, run as job bodies of the "thread"
// module. Each body parses its payload (a little-endian header followed by
// width x height RGBA pixels), paints the pixels in the payload it owns (the
// job's copy of the script's bytes: the blob reuses its storage) and writes
// its outcome into the job once at the end: the painted pixels as the blob, the
// painted or changed area as the rect, 1 or 0 as the result. A payload that
// fails a check gets ok false, result -1 and the operation's message. Progress
// (percent) is the only field written while a body runs; all writes to the job
// happen under its mutex.
//
// Payloads are script data: every size sum is computed without wrap-around, and
// coordinates far outside the buffer cost no more work than the buffer and the
// edge count call for.

#include <string>

#include "app/job_system.h"

namespace Game {

// Header: width, height, seed x, seed y, fill colour.
void FloodFillRgbaPacked(std::string payload, GameInternal::Job& job);
// Header: width, height, seed x, seed y, start x, start y, end x, end y, end colour.
void GradientFillRgbaPacked(std::string payload, GameInternal::Job& job);
// Header: width, height, n, fill colour, then n unsigned (x, y) vertices; even-odd rule.
void PolygonFillRgbaPacked(std::string payload, GameInternal::Job& job);
// Header: width, height, n, thickness, colour, then n signed (x, y) vertices; closed.
void PolygonOutlineRgbaPacked(std::string payload, GameInternal::Job& job);
// Header: width, height, x0, y0, x1, y1 (inclusive box), fill colour.
void RectFillRgbaPacked(std::string payload, GameInternal::Job& job);
// The ellipse inscribed in the box; header as for the rectangle.
void CircleFillRgbaPacked(std::string payload, GameInternal::Job& job);
// Header: width, height, x0, y0, x1, y1, corner radius, fill colour.
void RoundedRectFillRgbaPacked(std::string payload, GameInternal::Job& job);

}  // namespace Game
