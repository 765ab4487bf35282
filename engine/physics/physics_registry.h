// Registers the physics layer's components (BoxCollider, SphereCollider, CapsuleCollider,
// Rigidbody, RagdollController, MuscleCollision) and its data asset (PhysicsLayerSettings) with a
// type registry, and the settings' content check with the validator's global checks. Also names
// the built-in physics layers (CharCollider, Ragdoll, DeadEnemy, Box, Floor), which content uses.
#pragma once

namespace anvil {

class TypeRegistry;

void registerEnginePhysicsTypes(TypeRegistry& registry);

}  // namespace anvil
