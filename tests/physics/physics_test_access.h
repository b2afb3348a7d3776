#pragma once
// Test access to the world's private step state: the stepping flag, which the
// step sets while it runs, the pending command queue, the solver's constants,
// and the switch for copying sleepers' contacts.

#include <vector>

#include "physics/dynamic_physics.h"

struct DynamicPhysicsTestAccess {
    static void SetStepping(DynamicPhysics& world, bool stepping) { world.stepping_ = stepping; }
    static const std::vector<DynamicCommand>& Pending(const DynamicPhysics& world) { return world.pendingCommands_; }
    static DynamicSolverParams& Solver(DynamicPhysics& world) { return world.solver_; }
    static float Accumulator(const DynamicPhysics& world) { return world.accumulator_; }
    // Off: every step probes and searches every body, sleepers included.
    static void SetContactReuse(DynamicPhysics& world, bool on) {
        world.keep_.enabled = on;
        world.keep_.Drop();
    }
    // How often the world was touched from outside a step.
    static uint64_t Touches(const DynamicPhysics& world) { return world.touches_; }
    // The contacts the next step starts from, through the switch's path.
    static std::vector<DynamicContact> StepContacts(DynamicPhysics& world) { return world.GenerateContactsKeeping(); }
};
