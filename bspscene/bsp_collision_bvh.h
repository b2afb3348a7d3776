#pragma once
// The level's collision tree: one box per face and a binary bounding-volume
// tree over the level's BSP leaves (each with the box stored in the level
// file). A tree leaf lists level leaves through leafIndices; a level leaf
// lists its faces. Built once per loaded level from its BspLevelView; the
// level scene's ray query walks the tree, then skips faces by their boxes
// before testing triangles.

#include <cstdint>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "core/vec3.h"

// Faces first to first + count - 1.
struct BspFaceRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct BspFaceBounds {
    Vec3 min{};
    Vec3 max{};
};

// A node with both children -1 is a tree leaf over leafIndices[first,
// first + count); every other node has both children.
struct BspBvhNode {
    Vec3 min{};  // the union of the boxes below it
    Vec3 max{};
    std::int32_t left = -1;
    std::int32_t right = -1;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct BspCollisionBvh {
    std::vector<BspFaceBounds> faceBounds;   // one per level face, in face order
    std::vector<BspBvhNode> nodes;           // depth first: a node, its left subtree, its right subtree
    std::vector<std::uint32_t> leafIndices;  // level-leaf numbers
    std::int32_t root = -1;                  // 0 when there is a tree
    // Every face that can be hit lies inside the box of a level leaf of the
    // tree that lists it. The ray query then needs nothing beyond the leaves
    // the ray enters. Set by the build; whoever changes the tree or the face
    // boxes by hand afterwards must clear it.
    bool leavesHoldEveryFace = false;
    // A second tree, over runs of faces (consecutive face numbers, a run
    // never crossing the first face of a level leaf, at most eight faces),
    // each with the union of its faces' boxes: it stands in for testing every
    // face when the leaves a ray enters first leave it unanswered (most of
    // them rays that hit nothing), and needs nothing of the level leaves'
    // stored boxes. Its leaves list runs in faceRuns. Built with faceBounds,
    // empty without them.
    std::vector<BspBvhNode> faceNodes;
    std::vector<BspFaceRun> faceRuns;

    // No tree and no face boxes; the vectors keep their storage for the
    // next build.
    void Clear() noexcept {
        faceBounds.clear();
        nodes.clear();
        leafIndices.clear();
        root = -1;
        leavesHoldEveryFace = false;
        faceNodes.clear();
        faceRuns.clear();
    }
};

struct BvhBuildParams {
    std::uint32_t maxLeafSize = 8;    // level leaves per tree leaf; 0 counts as 1
    bool onlyLeavesWithFaces = true;  // leave out level leaves with a face count of 0
};

// Rebuilds bvh from scratch, the face tree too. True when the face boxes or the tree (or both)
// were built, so a level without leaves but with faces returns true with root
// -1: callers check root before walking. A face whose index range does not
// fit, or that names no existing vertex, gets an all-zero box.
bool BuildBspCollisionBvh(const BspLevelView& level, BspCollisionBvh& bvh, BvhBuildParams params);
