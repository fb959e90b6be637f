#include "script/HandlerBindings.h"

#include <cstring>

namespace
{
constexpr SHandlerBinding Bindings[] = {
    {HandlerOnFrame, "GameObject", "OnFrame", "()V"},
    {HandlerOnPostUpdate, "GameObject", "OnPostUpdate", "()V"},
    {HandlerOnPreInitialize, "Game", "OnPreInitialize", "([Ljava/lang/String;)V"},
    {HandlerOnInitialize, "Game", "OnInitialize", "()V"},
    {HandlerOnActivateModule, "GameObject", "OnActivateModule", "()V"},
    {HandlerOnDeactivateModule, "GameObject", "OnDeactivateModule", "()V"},
    {HandlerOnReplicateServer, "GameObject", "OnReplicateServer", "()V"},
    {HandlerOnReplicateClient, "GameObject", "OnReplicateClient", "()V"},
    {HandlerOnMessage, "GameObject", "OnMessage", "()V"},
    {HandlerOnFreeMessage, "GameObject", "OnFreeMessage", "()V"},
    {HandlerOnBlockMove, "ControlObject", "OnBlockMove", "()V"},
    {HandlerOnCollision, "ControlObject", "OnCollision", "()V"},
    {HandlerOnCollisionObject, "ControlObject", "OnCollisionObject", "(LControlObject;)V"},
    {HandlerOnCollisionFullInfo, "ControlObject", "OnCollisionFullInfo", "(LControlObject;LVector;LVector;)V"},
    {HandlerOnCollisionFullInfoMove, "ControlObject", "OnCollisionFullInfoMove",
     "(LControlObject;LVector;LVector;LVector;)V"},
    {HandlerOnDestinationPos, "ControlObject", "OnDestinationPos", "()V"},
    {HandlerOnDestinationDir, "ControlObject", "OnDestinationDir", "()V"},
    {HandlerOnTakeDamage, "ControlObject", "OnTakeDamage", "(FLGameObject;LVector;LVector;I)V"},
    {HandlerOnVehicleCrash, "ControlObject", "OnVehicleCrash", "()V"},
    {HandlerOnChangeMovement, "ControlObject", "OnChangeMovement", "(I)V"},
    {HandlerOnChangeSlope, "ControlObject", "OnChangeSlope", "(I)V"},
    {HandlerOnAnimEnd, "MeshObject", "OnAnimEnd", "(I)V"},
    {HandlerOnAnimCycle, "MeshObject", "OnAnimCycle", "(II)V"},
    {HandlerOnAnimMorph, "MeshObject", "OnAnimMorph", "(I)V"},
    {HandlerOnCameraActivate, "Camera", "OnActivate", "()V"},
    {HandlerOnCameraDeactivate, "Camera", "OnDeactivate", "()V"},
    {HandlerOnModuleActivate, "Module", "OnActivate", "()V"},
    {HandlerOnModuleDeactivate, "Module", "OnDeactivate", "()V"},
    {HandlerOnHostJoinGame, "Module", "OnHostJoinGame", "(I)V"},
    {HandlerOnHostLeftGame, "Module", "OnHostLeftGame", "(I)V"},
    {HandlerOnServerDown, "Module", "OnServerDown", "()V"},
    {HandlerOnInputKey, "GameObject", "OnInputKey", "(IZC)V"},
    {HandlerOnInputMouseAxis, "GameObject", "OnInputMouseAxis", "(II)V"},
    {HandlerOnInputMouseButton, "GameObject", "OnInputMouseButton", "(II)V"},
    {HandlerOnInputJoyAxis, "GameObject", "OnInputJoyAxis", "(IIF)V"},
    {HandlerOnInputJoyAxis, "Sprite", "OnInputJoyAxis", "(IIF)V"},
    {HandlerOnInputJoyButton, "GameObject", "OnInputJoyButton", "(IIZ)V"},
    {HandlerOnInputJoyButton, "Sprite", "OnInputJoyButton", "(IIZ)V"},
    {HandlerOnMouseMove, "Sprite", "OnMouseMove", "(FFI)V"},
    {HandlerOnMouseMoveOut, "Sprite", "OnMouseMoveOut", "(FFI)V"},
    {HandlerOnMouseEnter, "Sprite", "OnMouseEnter", "(FF)V"},
    {HandlerOnMouseLeave, "Sprite", "OnMouseLeave", "(FF)V"},
    {HandlerOnLBUp, "Sprite", "OnLBUp", "(FF)V"},
    {HandlerOnLBDown, "Sprite", "OnLBDown", "(FF)V"},
    {HandlerOnRBUp, "Sprite", "OnRBUp", "(FF)V"},
    {HandlerOnRBDown, "Sprite", "OnRBDown", "(FF)V"},
    {HandlerOnLBUpOut, "Sprite", "OnLBUpOut", "(FF)V"},
    {HandlerOnLBDownOut, "Sprite", "OnLBDownOut", "(FF)V"},
    {HandlerOnRBUpOut, "Sprite", "OnRBUpOut", "(FF)V"},
    {HandlerOnRBDownOut, "Sprite", "OnRBDownOut", "(FF)V"},
    {HandlerOnKeyPressed, "Sprite", "OnKeyPressed", "(IC)V"},
    {HandlerOnKeyReleased, "Sprite", "OnKeyReleased", "(IC)V"},
    {HandlerOnHearNoise, "Actor", "OnHearNoise", "(LActor;FI)V"},
    {HandlerOnButton, "Window", "OnButton", "(LButton;)V"},
    {HandlerOnButtonDoubleClick, "Window", "OnButtonDoubleClick", "(LButton;)V"},
    {HandlerOnButtonRB, "Window", "OnButtonRB", "(LButton;)V"},
    {HandlerOnButtonHighlight, "Window", "OnButtonHighlight", "(LButton;)V"},
    {HandlerOnUIButton, "UIWindow", "OnUIButton", "(LUIButton;)V"},
    {HandlerOnUIButtonDoubleClick, "UIWindow", "OnUIButtonDoubleClick", "(LUIButton;)V"},
    {HandlerOnUICommand, "UIWindow", "OnUICommand", "(LUIWindow;I)V"},
    {HandlerOnUINotify, "UIWindow", "OnUINotify", "(LUIWindow;I)V"},
    {HandlerOnEnterHotSpot, "Module", "OnEnterHotSpot", "(LActor;LHotSpot;)V"},
    {HandlerOnLeaveHotSpot, "Module", "OnLeaveHotSpot", "(LActor;LHotSpot;)V"},
    {HandlerOnCDBadStatus, "GameObject", "OnCDBadStatus", "(I)V"},
    {HandlerOnMovieFinished, "Sprite", "OnMovieFinished", "()V"},
};
} // namespace

std::span<const SHandlerBinding> HandlerBindings()
{
    return Bindings;
}

const SHandlerBinding* FindHandlerBinding(uint8_t id, const char* className)
{
    for (const SHandlerBinding& binding : Bindings)
        if (binding.m_uId == id && std::strcmp(binding.m_sClass, className) == 0)
            return &binding;
    return nullptr;
}
