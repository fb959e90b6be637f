/*
 * Holds two constant tables of the Java methods the engine calls, and the accessors that hand them
 * out. One table maps a handler id and a class name to a method name and JNI signature; the other
 * lists the lifecycle methods, found by their place in the enum. Neither table changes at run
 * time, so the accessors take no lock, and the spans, references and pointers they return stay
 * valid while the program runs. Each row also carries a sentence on when its method is called,
 * which steers nothing here.
 */
#include "script/HandlerBindings.h"

#include <cstring>

namespace
{
// A row is identified by id and class together. Ids 35 and 36 each stand twice, and the name
// OnActivate stands under 25 for Camera and under 27 for Module, so neither an id nor a method
// name is enough alone. The signature is a JNI descriptor and must match the Java declaration
// exactly: (FLGameObject;LVector;LVector;I)V takes a float, a GameObject, two Vectors and an int
// and returns nothing. The ids run from 1 to 63; HandlerBoundByName, 127, has no row, because such
// methods get their names at run time.
constexpr SHandlerBinding Bindings[] = {
    {HandlerOnFrame, "GameObject", "OnFrame", "()V",
     "every frame, with no time step (GetTime gives the game's time): on the game object, on each active level and "
     "its views' cameras, and on the level's objects that are in its grid and within the active box round an active "
     "view's camera (Module.SetExtents), out of the grid (ControlObject.OutOfGridObject), or plain GameObjects "
     "activated on it; a level without a view updates no object of its grid"},
    {HandlerOnPostUpdate, "GameObject", "OnPostUpdate", "()V",
     "every frame, after the level's objects have all had OnFrame"},
    {HandlerOnPreInitialize, "Game", "OnPreInitialize", "([Ljava/lang/String;)V",
     "at start-up before the window is made, with the command-line arguments"},
    {HandlerOnInitialize, "Game", "OnInitialize", "()V", "at start-up once the engine is up, before the first frame"},
    {HandlerOnActivateModule, "GameObject", "OnActivateModule", "()V",
     "on every object of the level, in its grid or not, each time the level is activated (Module.Activate); not "
     "by ActivateOnModule"},
    {HandlerOnDeactivateModule, "GameObject", "OnDeactivateModule", "()V",
     "on every object of the level each time the level is deactivated (Module.Deactivate); not by "
     "DeactivateOnModule, nor when the level is deleted"},
    {HandlerOnReplicateServer, "GameObject", "OnReplicateServer", "()V",
     "on a server, before the object's replicated fields are sent"},
    {HandlerOnReplicateClient, "GameObject", "OnReplicateClient", "()V",
     "on a client, every frame (as the send budget allows) for each copy it holds, from the copy's first frame on: "
     "its Replicate sends the copy's fields to the server, which takes them only from the copy's owner. It is no "
     "notice that the server's fields came: those arrive a round trip after OnCreate"},
    {HandlerOnMessage, "GameObject", "OnMessage", "()V", "when an object message for the object arrives"},
    {HandlerOnFreeMessage, "GameObject", "OnFreeMessage", "()V",
     "when a free message arrives for a registered receiver"},
    {HandlerOnBlockMove, "ControlObject", "OnBlockMove", "()V", "when a walker movement model finds its move blocked"},
    {HandlerOnCollision, "ControlObject", "OnCollision", "()V",
     "on a collision of an object whose collision handler bits are 0x100, found by a mover's sweep (a "
     "vehicle raises none); a walker standing on a mesh object of collision type 2, or on one met as a cylinder, "
     "meets it at every physics step"},
    {HandlerOnCollisionObject, "ControlObject", "OnCollisionObject", "(LControlObject;)V",
     "on a collision as OnCollision's (handler bits 0x200), with the other object or null"},
    {HandlerOnCollisionFullInfo, "ControlObject", "OnCollisionFullInfo", "(LControlObject;LVector;LVector;)V",
     "on a collision as OnCollision's (handler bits 0x300), with the other object and two contact vectors"},
    {HandlerOnCollisionFullInfoMove, "ControlObject", "OnCollisionFullInfoMove",
     "(LControlObject;LVector;LVector;LVector;)V",
     "on a collision as OnCollision's (handler bits 0x400), as OnCollisionFullInfo plus the motion"},
    {HandlerOnDestinationPos, "ControlObject", "OnDestinationPos", "()V",
     "when the object reaches its destination point"},
    {HandlerOnDestinationDir, "ControlObject", "OnDestinationDir", "()V",
     "when the object has turned to its destination direction"},
    {HandlerOnTakeDamage, "ControlObject", "OnTakeDamage", "(FLGameObject;LVector;LVector;I)V",
     "when ControlObject.TakeDamage is called on the object, with its five arguments"},
    {HandlerOnVehicleCrash, "ControlObject", "OnVehicleCrash", "()V",
     "when a vehicle's physics has failed to resolve a collision ten steps running"},
    {HandlerOnChangeMovement, "ControlObject", "OnChangeMovement", "(I)V",
     "when a walker's kind of movement changes, with the new one"},
    {HandlerOnChangeSlope, "ControlObject", "OnChangeSlope", "(I)V",
     "when a walker's slope class changes, with the new one"},
    {HandlerOnAnimEnd, "MeshObject", "OnAnimEnd", "(I)V", "when a mesh animation reaches its end, with the animation"},
    {HandlerOnAnimCycle, "MeshObject", "OnAnimCycle", "(II)V", "when a looping mesh animation starts a new cycle"},
    {HandlerOnAnimMorph, "MeshObject", "OnAnimMorph", "(I)V", "when a mesh's morph between animations ends"},
    {HandlerOnCameraActivate, "Camera", "OnActivate", "()V",
     "each time a view showing the camera is activated (AddView, ActivateView of an inactive view, ActivateCamera), "
     "whether or not another of its views is active"},
    {HandlerOnCameraDeactivate, "Camera", "OnDeactivate", "()V",
     "each time an active view showing the camera is deactivated (DeactivateView, RemoveView, ActivateCamera in "
     "place of a view over the whole window), whether or not another of its views stays active; not when its level "
     "is deleted with its views"},
    {HandlerOnModuleActivate, "Module", "OnActivate", "()V",
     "each time the level is activated (Activate), also when it is active already, after its objects' "
     "OnActivateModule"},
    {HandlerOnModuleDeactivate, "Module", "OnDeactivate", "()V",
     "each time the level is deactivated (Deactivate), before its objects' OnDeactivateModule; not when it is "
     "deleted"},
    {HandlerOnHostJoinGame, "Module", "OnHostJoinGame", "(I)V",
     "on a server, when a player joins, with its connection"},
    {HandlerOnHostLeftGame, "Module", "OnHostLeftGame", "(I)V",
     "on a server, when a player leaves, with its connection"},
    {HandlerOnServerDown, "Module", "OnServerDown", "()V", "on a client, when the link to the server is lost"},
    {HandlerOnInputKey, "GameObject", "OnInputKey", "(IZC)V",
     "for each key event of an input request, with key code, pressed and character"},
    {HandlerOnInputMouseAxis, "GameObject", "OnInputMouseAxis", "(II)V",
     "for each mouse movement of an input request, with axis and amount"},
    {HandlerOnInputMouseButton, "GameObject", "OnInputMouseButton", "(II)V",
     "for each mouse button event of an input request, with button and state"},
    {HandlerOnInputJoyAxis, "GameObject", "OnInputJoyAxis", "(IIF)V",
     "for each joystick axis change of an input request, with joystick, axis and value"},
    {HandlerOnInputJoyAxis, "Sprite", "OnInputJoyAxis", "(IIF)V",
     "for each joystick axis change of an input request, with joystick, axis and value"},
    {HandlerOnInputJoyButton, "GameObject", "OnInputJoyButton", "(IIZ)V",
     "for each joystick button event of an input request, with joystick, button and state"},
    {HandlerOnInputJoyButton, "Sprite", "OnInputJoyButton", "(IIZ)V",
     "for each joystick button event of an input request, with joystick, button and state"},
    {HandlerOnMouseMove, "Sprite", "OnMouseMove", "(FFI)V",
     "when the cursor moves over the sprite, with the position and the button mask"},
    {HandlerOnMouseMoveOut, "Sprite", "OnMouseMoveOut", "(FFI)V",
     "when the cursor moves outside the sprite, with the position and the button mask"},
    {HandlerOnMouseEnter, "Sprite", "OnMouseEnter", "(FF)V", "when the cursor moves onto the sprite"},
    {HandlerOnMouseLeave, "Sprite", "OnMouseLeave", "(FF)V", "when the cursor moves off the sprite"},
    {HandlerOnLBUp, "Sprite", "OnLBUp", "(FF)V", "when the left button is released over the sprite"},
    {HandlerOnLBDown, "Sprite", "OnLBDown", "(FF)V", "when the left button is pressed over the sprite"},
    {HandlerOnRBUp, "Sprite", "OnRBUp", "(FF)V", "when the right button is released over the sprite"},
    {HandlerOnRBDown, "Sprite", "OnRBDown", "(FF)V", "when the right button is pressed over the sprite"},
    {HandlerOnLBUpOut, "Sprite", "OnLBUpOut", "(FF)V", "when the left button is released outside the sprite"},
    {HandlerOnLBDownOut, "Sprite", "OnLBDownOut", "(FF)V", "when the left button is pressed outside the sprite"},
    {HandlerOnRBUpOut, "Sprite", "OnRBUpOut", "(FF)V", "when the right button is released outside the sprite"},
    {HandlerOnRBDownOut, "Sprite", "OnRBDownOut", "(FF)V", "when the right button is pressed outside the sprite"},
    {HandlerOnKeyPressed, "Sprite", "OnKeyPressed", "(IC)V", "when a key is pressed while the sprite has the keyboard"},
    {HandlerOnKeyReleased, "Sprite", "OnKeyReleased", "(IC)V",
     "when a key is released while the sprite has the keyboard"},
    {HandlerOnHearNoise, "Actor", "OnHearNoise", "(LActor;FI)V",
     "when an actor nearby makes a noise, with the actor, its loudness and kind"},
    {HandlerOnButton, "Window", "OnButton", "(LButton;)V", "when Window.CallOnButton is called, with the button"},
    {HandlerOnButtonDoubleClick, "Window", "OnButtonDoubleClick", "(LButton;)V",
     "when Window.CallOnButtonDoubleClick is called, with the button"},
    {HandlerOnButtonRB, "Window", "OnButtonRB", "(LButton;)V", "when Window.CallOnButtonRB is called, with the button"},
    {HandlerOnButtonHighlight, "Window", "OnButtonHighlight", "(LButton;)V",
     "when Window.CallOnButtonHighlight is called, with the button"},
    {HandlerOnUIButton, "UIWindow", "OnUIButton", "(LUIButton;)V",
     "when UIWindow.CallOnUIButton is called, with the button"},
    {HandlerOnUIButtonDoubleClick, "UIWindow", "OnUIButtonDoubleClick", "(LUIButton;)V",
     "when UIWindow.CallOnUIButtonDoubleClick is called, with the button"},
    {HandlerOnUICommand, "UIWindow", "OnUICommand", "(LUIWindow;I)V",
     "when UIWindow.CallOnUICommand is called, with the window and the command"},
    {HandlerOnUINotify, "UIWindow", "OnUINotify", "(LUIWindow;I)V",
     "when UIWindow.CallOnUINotify is called, with the window and the notice"},
    {HandlerOnEnterHotSpot, "Module", "OnEnterHotSpot", "(LActor;LHotSpot;)V",
     "when GameObject.CallEnterHotSpot is called in the level, with the actor and hot spot"},
    {HandlerOnLeaveHotSpot, "Module", "OnLeaveHotSpot", "(LActor;LHotSpot;)V",
     "when GameObject.CallLeaveHotSpot is called in the level, with the actor and hot spot"},
    {HandlerOnCDBadStatus, "GameObject", "OnCDBadStatus", "(I)V",
     "on the CD notification object, when the CD player reports a bad status"},
    {HandlerOnMovieFinished, "Sprite", "OnMovieFinished", "()V", "when the movie a sprite plays has finished"},
};

// The position of a row is its key: LifecycleMethod uses the enum value as an index and does not
// look at m_eId. LifecycleOnCreate is 2, so OnCreate must be the third row; with two rows swapped,
// a caller would get the name and signature of the wrong method. A new lifecycle method therefore
// needs its enum value before LifecycleMethodCount and its row at the same place here. The two
// methods that end in ()Z return a boolean, the others nothing, so a caller must pick the JNI call
// that fits.
constexpr SLifecycleMethod Lifecycle[] = {
    {LifecycleSetDefaultAttributes, "SetDefaultAttributes", "()V",
     "once, as the object is made (CreateObject, CreateObjectNoInit, CreateObjectNet, or read from a level file), "
     "after its constructor, before the saved fields and OnLoadChunk of a level file and before OnCreate. Set defaults here that a level file may override (MeshName, say)"},
    {LifecycleOnLoadChunk, "OnLoadChunk", "(IILMapInputStream;)V",
     "for an object read from a level file, once for each chunk of its record whose id is above 10000 (a game's own "
     "data), with the id, the size in bytes and a stream at the chunk's data; after the saved fields, before OnCreate"},
    {LifecycleOnCreate, "OnCreate", "()V",
     "once, when the object is initialised: in CreateObject (after SetDefaultAttributes), in InitObject after "
     "CreateObjectNoInit, or once a level file's record of it has been read (after OnLoadChunk); for a level made by "
     "LoadModule, once the whole file is read"},
    {LifecycleOnDestroy, "OnDestroy", "()V",
     "when the object is deleted with delete() (on a client, a copy when the server deletes it), before it goes; it "
     "may delete other objects. Not when its level is deleted: a level's delete() runs the level's own OnDestroy, "
     "and its objects go without theirs. Never at quit: ExitGame(), a closed window or a stop signal free the "
     "levels and the game without it, so save a game's state before calling ExitGame (and as it changes, for the "
     "window's close button and signals)"},
    {LifecycleReplicationInit, "ReplicationInit", "()V",
     "once for each class (and each of its engine ancestors), when its first object is made: declare the class's "
     "replication sets here (NewReplicationSet...)"},
    {LifecycleIsRelevant, "IsRelevant", "()Z",
     "on a server, for each replicated object and each client, before each send: true when that client gets the "
     "object (GetCurrentClientPosition is the client's position during the call). Without it, no client does "
     "(unless DeleteIfNotRelevant answers false)"},
    {LifecycleDeleteIfNotRelevant, "DeleteIfNotRelevant", "()Z",
     "on a server, when an object a client holds is no longer relevant to it: true (and without the method) deletes "
     "the client's copy, false only deactivates it there; false also sends the object to a client that has never "
     "had it, relevant or not"},
};
// Ties the number of rows to the enum: with the seven values in front of LifecycleMethodCount, a
// row left out or added alone stops the build. Only the count is compared, so the order of the
// rows remains for whoever edits the table to keep.
static_assert(std::size(Lifecycle) == LifecycleMethodCount);
} // namespace

// Gives a view of the table, not a copy, for callers that walk the methods in enum order. The
// caller owns nothing and must not free it.
std::span<const SLifecycleMethod> LifecycleMethods()
{
    return Lifecycle;
}

// Takes constant time, with no search and no failure result. The id must be one of the real
// methods, 0 to 6: LifecycleMethodCount is 7, one past the last row, and there is no range check.
// A caller that loops over the ids must stop before that value.
const SLifecycleMethod& LifecycleMethod(ELifecycleMethod id)
{
    return Lifecycle[id];
}

// Gives the rows in table order, which is by id. A walk meets ids 35 and 36 twice, with GameObject
// before Sprite, so code that gathers the rows by id alone must allow for two entries under one
// number.
std::span<const SHandlerBinding> HandlerBindings()
{
    return Bindings;
}

// Compares the class name exactly and knows nothing of inheritance. FindHandlerBinding(1,
// "GameObject") finds OnFrame, but the same id with "Sprite" gives null even if Sprite descends
// from GameObject; a caller that wants an inherited binding has to ask again with the name of the
// ancestor. The name is case-sensitive and must not be null, since strcmp reads it once an id
// matches. The pointer returned is to the table's own row.
const SHandlerBinding* FindHandlerBinding(uint8_t id, const char* className)
{
    // The cheap id test comes first, so strings are compared only on rows with the right number.
    // For id 35 and "Sprite" the GameObject row passes the id test and fails the name test, and
    // the next row is returned. The loop must therefore go on after a mismatch of class. Since no
    // pair of id and class occurs twice, the first hit is the only one.
    for (const SHandlerBinding& binding : Bindings)
        if (binding.m_uId == id && std::strcmp(binding.m_sClass, className) == 0)
            return &binding;
    // Reached for an id without a row, such as 0 or 127, and for a known id asked for on a class
    // that does not bind it. The caller sees the same null in both cases.
    return nullptr;
}
