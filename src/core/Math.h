#pragma once

// The engine's math and geometry in one include: vectors, matrices and the routine table,
// transform nodes, quaternions, boxes, triangles and the cylinder sweep.
#include "core/Box.h"
#include "core/MathDispatch.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/TransformNode.h"
#include "core/Triangle.h"
#include "core/Vector3.h"
