#pragma once
// Test access to the world's private step state: the stepping flag, which the
// step sets while it runs, the pending command queue, and the solver's
// constants.

#include <vector>

#include "physics/dynamic_physics.h"

struct DynamicPhysicsTestAccess {
    static void SetStepping(DynamicPhysics& world, bool stepping) { world.stepping_ = stepping; }
    static const std::vector<DynamicCommand>& Pending(const DynamicPhysics& world) { return world.pendingCommands_; }
    static DynamicSolverParams& Solver(DynamicPhysics& world) { return world.solver_; }
    static float Accumulator(const DynamicPhysics& world) { return world.accumulator_; }
};
