#pragma once
// Which META entities become props, the asset kind of an entity, the default
// model of pickups, and the process-wide read counter of prop meshes that
// tests use to see the mesh cache at work. BspScene::LoadPropMesh and
// BspScene::AppendProp live in bsp_props.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bspscene/bsp_meta.h"

// The entity's asset kind, lower-case: its assetKind when given (whatever it
// says), else from the end of its assetPath (".vhbsp", ".vhskmesh", ".vhmesh",
// ".materials.json" -> "vhmesh", ".pfx.json" -> "pfx", ".vhter",
// ".terrain.json", ".vhterrain.json" -> "terrain"); else empty. A ".vhmesh2"
// path alone has no kind.
[[nodiscard]] std::string AssetKindOf(const BspMetaEntity& entity);

// True when an entry of metaEntities other than entityIndex has a non-empty
// assetPath, the lower-cased kind lowerKind and a pos at most distance from
// pos.
[[nodiscard]] bool HasNearbyAssetEntity(std::span<const BspMetaEntity> metaEntities, std::size_t entityIndex, Vec3 pos,
                                        std::string_view lowerKind, float distance);

// A "weapon_pickup" or "powerup_pickup" without an assetPath and without a
// neighbour that has one (within 0.01) gets the model sidecar
// "assets/models/N/N.materials.json" (N its lower-cased assetKind, when that
// is a model name) when that resolves against base: its assetPath becomes
// the text as formed and its assetKind "vhmesh". True when entity changed.
bool ApplyPickupDefaultAsset(BspMetaEntity& entity, std::size_t entityIndex,
                             std::span<const BspMetaEntity> metaEntities, const std::filesystem::path& base);

// Whether an entity (after ApplyPickupDefaultAsset) is a prop: every
// "collision_aabb" and "collision_bsp" entity, and mesh and skinned-mesh
// assets that are neither nested levels nor terrain.
[[nodiscard]] bool IsPropEntity(const BspMetaEntity& entity);

// Test-only: prop mesh files read from disk by all scenes of this run.
[[nodiscard]] uint64_t PropMeshReadCountForTesting();
