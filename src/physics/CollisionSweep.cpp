#include "physics/CollisionSweep.h"

bool SweepCollision(CVector3& position, const CVector3& motion, const CCollisionShape*, CControlObject*, CCollisionHit*)
{
    position = position.Add(motion);
    return false;
}
