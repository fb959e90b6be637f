#pragma once

#include <cstdint>
#include <span>

// The engine calls Java handlers by these one-byte numbers. The numbers are part of the Java
// interface: game classes are written against them, so they never change.
enum EHandlerId : uint8_t
{
    HandlerOnFrame = 1,
    HandlerOnPostUpdate = 2,
    HandlerOnPreInitialize = 3,
    HandlerOnInitialize = 4,
    HandlerOnActivateModule = 5,
    HandlerOnDeactivateModule = 6,
    HandlerOnReplicateServer = 7,
    HandlerOnReplicateClient = 8,
    HandlerOnMessage = 9,
    HandlerOnFreeMessage = 10,
    HandlerOnBlockMove = 11,
    HandlerOnCollision = 12,
    HandlerOnCollisionObject = 13,
    HandlerOnCollisionFullInfo = 14,
    HandlerOnCollisionFullInfoMove = 15,
    HandlerOnDestinationPos = 16,
    HandlerOnDestinationDir = 17,
    HandlerOnTakeDamage = 18,
    HandlerOnVehicleCrash = 19,
    HandlerOnChangeMovement = 20,
    HandlerOnChangeSlope = 21,
    HandlerOnAnimEnd = 22,
    HandlerOnAnimCycle = 23,
    HandlerOnAnimMorph = 24,
    HandlerOnCameraActivate = 25,
    HandlerOnCameraDeactivate = 26,
    HandlerOnModuleActivate = 27,
    HandlerOnModuleDeactivate = 28,
    HandlerOnHostJoinGame = 29,
    HandlerOnHostLeftGame = 30,
    HandlerOnServerDown = 31,
    HandlerOnInputKey = 32,
    HandlerOnInputMouseAxis = 33,
    HandlerOnInputMouseButton = 34,
    HandlerOnInputJoyAxis = 35,
    HandlerOnInputJoyButton = 36,
    HandlerOnMouseMove = 37,
    HandlerOnMouseMoveOut = 38,
    HandlerOnMouseEnter = 39,
    HandlerOnMouseLeave = 40,
    HandlerOnLBUp = 41,
    HandlerOnLBDown = 42,
    HandlerOnRBUp = 43,
    HandlerOnRBDown = 44,
    HandlerOnLBUpOut = 45,
    HandlerOnLBDownOut = 46,
    HandlerOnRBUpOut = 47,
    HandlerOnRBDownOut = 48,
    HandlerOnKeyPressed = 49,
    HandlerOnKeyReleased = 50,
    HandlerOnHearNoise = 51,
    HandlerOnButton = 52,
    HandlerOnButtonDoubleClick = 53,
    HandlerOnButtonRB = 54,
    HandlerOnButtonHighlight = 55,
    HandlerOnUIButton = 56,
    HandlerOnUIButtonDoubleClick = 57,
    HandlerOnUICommand = 58,
    HandlerOnUINotify = 59,
    HandlerOnEnterHotSpot = 60,
    HandlerOnLeaveHotSpot = 61,
    HandlerOnCDBadStatus = 62,
    HandlerOnMovieFinished = 63,
    HandlerBoundByName = 127,  // methods that Java names at run time; found again by name
};

// One fixed binding: the Java method that a class binds under a handler id.
struct SHandlerBinding
{
    uint8_t m_uId;
    const char* m_sClass;
    const char* m_sMethod;
    const char* m_sSignature;
    const char* m_sWhen;  // one line on when the engine calls it, for the Java API reference
};

// Every fixed binding, by id (35 and 36 are bound on both GameObject and Sprite).
std::span<const SHandlerBinding> HandlerBindings();
// The binding of id on the class; null when the table has none.
const SHandlerBinding* FindHandlerBinding(uint8_t id, const char* className);
