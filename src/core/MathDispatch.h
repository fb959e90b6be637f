#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

// The process-wide table of vector and matrix routines. Engine code calls them only through
// these entries, so that a processor-specific set can stand in for the plain floating-point
// routines. The table is static data filled with the plain routines, valid before any code
// runs; the engine keeps the plain set (replays depend on its exact arithmetic).
//
// Layout and product order are CMatrix4's: element 4r + c is row r, column c; vectors are rows;
// Multiply(dst, a, b) gives dst = b · a (b applied first). D marks the double forms (the same
// 16 elements as doubles). Four-component results are (x, y, z, w), w from column 3. Array
// routines walk in and out in step; a count of 0 does nothing. Outputs may alias inputs.
// The entries are declared in slot order, 1 to 41.
class CMathDispatch
{
public:
    using MultiplyDFn = void (*)(double* dst, const double* a, const double* b);
    using MultiplyDToFFn = void (*)(CMatrix4* dst, const double* a, const double* b);
    using MultiplyFn = void (*)(CMatrix4* dst, const CMatrix4* a, const CMatrix4* b);
    using MultiplyFDFn = void (*)(CMatrix4* dst, const CMatrix4* a, const double* b);
    using Transform3Fn = void (*)(CVector3* out, const CMatrix4* m, const CVector3* v);
    using Transform3To4Fn = void (*)(float* out4, const CMatrix4* m, const CVector3* v);
    using Transform4Fn = void (*)(float* out4, const CMatrix4* m, const float* h);
    using Transform3ArrayFn = void (*)(CVector3* out, const CMatrix4* m, const CVector3* in, int n);
    using Transform3To4ArrayFn = void (*)(float* out4, const CMatrix4* m, const CVector3* in, int n);
    using Transform4ArrayFn = void (*)(float* out4, const CMatrix4* m, const float* in4, int n);
    using Transform3DFn = void (*)(CVector3* out, const double* m, const CVector3* v);
    using Transform3To4DFn = void (*)(float* out4, const double* m, const CVector3* v);
    using Transform4DFn = void (*)(float* out4, const double* m, const float* h);
    using CopyDFn = void (*)(double* dst, const double* src);
    using FloatToDoubleFn = void (*)(double* dst, const CMatrix4* src);
    using DoubleToFloatFn = void (*)(CMatrix4* dst, const double* src);
    using CopyFn = void (*)(CMatrix4* dst, const CMatrix4* src);
    using BuildXYZDFn = void (*)(double* dst, double x, double y, double z);
    using BuildXYZFn = void (*)(CMatrix4* dst, double x, double y, double z);
    using RotationDFn = int (*)(double* dst, double degrees, double x, double y, double z);
    using RotationFn = int (*)(CMatrix4* dst, double degrees, double x, double y, double z);
    using ProjectionDFn = void (*)(double* dst, double left, double right, double bottom, double top,
                                   double zNear, double zFar);
    using ProjectionFn = void (*)(CMatrix4* dst, double left, double right, double bottom, double top,
                                  double zNear, double zFar);
    using IdentityDFn = void (*)(double* dst);
    using IdentityFn = void (*)(CMatrix4* dst);
    using NormalizeFn = void (*)(CVector3* out, const CVector3* v);
    using LengthFn = float (*)(const CVector3* v);
    using DotFn = float (*)(const CVector3* a, const CVector3* b);
    using CrossFn = void (*)(CVector3* out, const CVector3* a, const CVector3* b);

    static MultiplyDFn MultiplyD;                      //  1 dst = b·a
    static MultiplyDToFFn MultiplyDToF;                //  2 dst = b·a, stored as floats
    static MultiplyFn Multiply;                        //  3 dst = b·a; dst may be a or b
    static MultiplyFDFn MultiplyFD;                    //  4 dst = b·a, b in doubles
    static Transform3Fn TransformVector;               //  5 v · 3x3 part
    static Transform3Fn TransformPoint;                //  6 p · 3x3 part + row 3
    static Transform3To4Fn TransformDirection4;        //  7 (v, 0) · m
    static Transform3To4Fn TransformPoint4;            //  8 (p, 1) · m
    static Transform4Fn Transform4;                    //  9 h · m
    static Transform3ArrayFn TransformVectors;         // 10 slot 5 on n vectors
    static Transform3ArrayFn TransformPoints;          // 11 slot 6 on n points
    static Transform3To4ArrayFn TransformDirections4;  // 12 slot 7 on n vectors
    static Transform3To4ArrayFn TransformPoints4;      // 13 slot 8 on n points
    static Transform4ArrayFn Transform4Array;          // 14 slot 9 on n four-component vectors
    static Transform3DFn TransformVectorD;             // 15
    static Transform3DFn TransformPointD;              // 16
    static Transform3To4DFn TransformDirection4D;      // 17
    static Transform3To4DFn TransformPoint4D;          // 18
    static Transform4DFn Transform4D;                  // 19
    static CopyDFn CopyD;                              // 20
    static FloatToDoubleFn FloatToDouble;              // 21
    static DoubleToFloatFn DoubleToFloat;              // 22
    static CopyFn Copy;                                // 23
    static BuildXYZDFn TranslationD;                   // 24 identity with row 3 = (x, y, z, 1)
    static BuildXYZFn Translation;                     // 25
    static BuildXYZDFn ScaleD;                         // 26 diag(x, y, z, 1)
    static BuildXYZFn Scale;                           // 27
    static RotationDFn RotationD;                      // 28 glRotate's matrix; 0 (dst kept) for a zero axis
    static RotationFn Rotation;                        // 29
    static ProjectionDFn FrustumD;                     // 30 glFrustum's matrix
    static ProjectionFn Frustum;                       // 31
    static ProjectionDFn OrthoD;                       // 32 glOrtho's matrix
    static ProjectionFn Ortho;                         // 33
    static IdentityDFn IdentityD;                      // 34
    static IdentityFn Identity;                        // 35
    static NormalizeFn Normalize;                      // 36 v / |v|; a zero vector stays zero
    static LengthFn Length;                            // 37
    static LengthFn LengthSquared;                     // 38
    static DotFn Dot;                                  // 39
    static CrossFn Cross;                              // 40
    static CrossFn CrossNormalized;                    // 41 normalised(a × b)

    static constexpr int SlotCount = 41;

    // Puts the best set the processor offers in place (SSE over 3DNow!); 1 when SSE was found.
    // The engine never calls it.
    static int SelectByProcessor();
    // Puts the plain routines back into the eleven entries the processor sets replace.
    static void UsePlain();
    // Each puts one set in place and answers whether it could (the processor has the
    // instructions and this build carries the set). This build carries no 3DNow! set.
    static bool UseSSE();
    static bool Use3DNow();
};

// Processor features, 1 or 0.
int HasSSE();
int HasMMX();
int Has3DNow();
