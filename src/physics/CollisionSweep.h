#pragma once

#include "core/Box.h"
#include "core/Vector3.h"

class CControlObject;
struct CCollisionHit;

// Moves position by motion against terrain, trees and other objects according to the mover's
// collision word, raising the collision handlers; true when it collided. The sweep is not built
// yet: every motion is free (position += motion, false).
bool SweepCollision(CVector3& position, const CVector3& motion, const CCollisionShape* shape, CControlObject* mover,
                    CCollisionHit* hit);
