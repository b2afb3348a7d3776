/*
 * Holds one process-wide count that starts at 1 and rises by one with each mark.
 */
#include "ui/draw_revision.h"

namespace VYR {

namespace {
uint64_t gDrawRevision = 1;
}  // namespace

uint64_t UIDrawRevision() { return gDrawRevision; }

void UIMarkDrawChanged() { ++gDrawRevision; }

}  // namespace VYR
