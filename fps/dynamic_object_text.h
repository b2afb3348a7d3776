#pragma once
// How the first-person script module describes dynamic bodies in text: the
// description a script's new object starts from, the rigid-body, collider
// and collision-filter records (read and written as "|"-joined fields) and
// the contact events the world reports (packed or as one line of JSON).
//
// Numbers are written as "%f" writes them (six decimals); ids as signed
// decimal 64-bit numbers. Getters answer "" and setters false for a negative
// id, a missing world or an id that is not one of its bodies; a setter that
// refuses its text leaves the body's description as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "physics/dynamic_physics.h"

namespace BrackwenFrameWork {

// The default-built description with objectWeight raised to at least 0.001
// (NaN counts as below).
DynamicBodyDesc DefaultDynamicObjectDesc(float objectWeight);

// "mass|linearDamping|angularDamping|gravityScale|sleeping(0/1)".
std::string GetDynamicObjectRigidBodyText(const DynamicPhysics* physics, int64_t id);
// Five or more pieces: four floats and an integer (sleeping when not 0);
// mass is kept above 0.001 and the dampings and gravity scale at least 0.
bool SetDynamicObjectRigidBodyText(DynamicPhysics* physics, int64_t id, std::string_view text);

// "kind|hx|hy|hz|radius", the kind a lower-case name ("box" for unknown kinds).
std::string GetDynamicObjectColliderText(const DynamicPhysics* physics, int64_t id);
// "kind|a|b|c": all three numbers must read whatever the kind uses. Box-like
// kinds take (a, b, c) as half extents, "sphere" a as radius, "cylinder" a as
// radius and b as half height; sizes are kept at least 0.001.
bool SetDynamicObjectColliderText(DynamicPhysics* physics, int64_t id, std::string_view text);

// "layer|mask" as unsigned numbers.
std::string GetDynamicObjectCollisionFilterText(const DynamicPhysics* physics, int64_t id);
// Two non-negative integers; the low 32 bits of each are stored.
bool SetDynamicObjectCollisionFilterText(DynamicPhysics* physics, int64_t id, std::string_view text);

// "collisionEnter" (phase 0 and any unknown phase), "collisionStay" (1),
// "collisionExit" (2).
std::string_view ContactEventTypeName(uint32_t phase);
// type|self|other|nx|ny|nz|px|py|pz|relativeSpeed
std::string FormatContactEventPacked(const DynamicContactEvent& event);
// One line of JSON without spaces; a non-finite number is written as null so
// the text always parses.
std::string FormatContactEventJson(const DynamicContactEvent& event);

// Take the oldest event off the front of the queue (the others keep their
// order) and describe it; "" for a missing or empty queue.
std::string PopDynamicEventPacked(std::vector<DynamicContactEvent>* queue);
std::string PopDynamicEventJson(std::vector<DynamicContactEvent>* queue);

}  // namespace BrackwenFrameWork
