/*
 * Takes the vector's length from the math dispatch instead of computing it here.
 */
#include "core/Vector3.h"

#include "core/MathDispatch.h"

float CVector3::Length() const
{
    return CMathDispatch::Length(this);
}
