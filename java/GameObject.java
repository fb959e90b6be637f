// Base of every Java object that has an engine object behind it. The engine stores a handle of
// its object in ThisID; natives called on an object whose engine object is gone do nothing.
public class GameObject
{
    /** The handle by which every native finds the object's engine object: set by the engine (SetThisID);
     *  never change it. */
    public int ThisID;
    /** A flag of the game's own: the engine never sets it or reads it. */
    public boolean IsOwner;

    // How the object stands in a networked game.
    /** The object's role in a networked game, written by replication: 4 on the server and for objects nobody
     *  replicates. */
    public byte Role;
    /** True in the first OnReplicateServer for a client, to which the object is new; written by
     *  replication. */
    public boolean bNetInit;
    /** Whether the client has confirmed the object; written by replication. */
    public boolean bNetSpawned;
    /** Whether the object is this side's (on the server, while one client's fields are written: that
     *  client's); written by replication. */
    public boolean bNetIsOwner;
    /** A flag of the game's own for networked games: replication never writes it. */
    public boolean bNetIsPlayer;

    /** Called by the engine with the handle of the object's engine object, before the object's first handler;
     *  a game does not call it. */
    public void SetThisID(int id)
    {
        ThisID = id;
    }

    /** Called by the engine once per class, at the class's first object: declare there, with RegisterField,
     *  the fields the engine may read and write by name. */
    public void RegisterFields()
    {
    }

    public native void StateChanged(State state);
    public native void IgnoreHandler(String handlerName);
    public native void Log(String text);
    public native void LogD(String text);
    public native void LogDL(String text);
    public native void LogLine(String text);
    public native void CrashLog(String text);
    public native void delete();
    public native void RegisterField(String fieldName, String typeName);
    public native String GetName();
    public native void SetName(String name);

    // The object model: the object's level; its methods called later, every so many seconds of
    // game time, or at once by name or by id. Call methods need a level.
    public native Module GetModule();
    public native int RegisterCallMethod(String methodName);
    public native void CallMethodIn(String methodName, float seconds);
    public native void CallMethodEvery(String methodName, float seconds);
    public native void CallMethodIn(int handle, float seconds);
    public native void CallMethodEvery(int handle, float seconds);
    public native void FreezeCallMethods();
    public native void UnfreezeCallMethods();
    public native void CallHandler(String methodName, HandlerParams params);
    public native void CallHandler(String methodName);
    public native void CallHandler(int handlerId);
    public native int GetHandlerID(String methodName);
    public native void DisableCallMethods();
    public native void DisableCallMethod(String methodName);
    public native void DisableCallMethod(int handle);

    // Scripts in the engine's .scr syntax.
    public native ParseKeyword ParseFile(String path);

    // Replication sets, declared in a class's ReplicationInit: fields named in a list split at
    // "," and ";". Each answers the set's number, -1 outside ReplicationInit.
    public native int NewReplicationSet(String fieldList);
    public native int NewReplicationSetReliable(String fieldList);
    public native int NewReplicationSetAlways(String fieldList);
    public native void SetNetPriority(float priority);

    // Replication: in OnReplicateServer (server) or OnReplicateClient (client) Replicate sends a
    // set's changed fields. IsRelevant() and DeleteIfNotRelevant(), when a class has them, say
    // which clients get the object. Object messages go to the object's copies on the other hosts
    // and arrive in OnMessage; free messages go to any host and arrive in OnFreeMessage of the
    // objects that called RegisterMessager.
    public native void Replicate(int set);
    public native void MessageNew(int id);
    public native void MessageSend(int mode);
    public native void MessageSendExclusive(int clientId);
    public native void MessageSend();
    public native void MessageEnd();
    public native int MessageGetId();
    public native int MessageGetSenderId();
    public native void MessagePackInt(int value);
    public native void MessagePackFloat(float value);
    public native void MessagePackString(String text);
    public native int MessageUnPackInt();
    public native float MessageUnPackFloat();
    public native String MessageUnPackString();
    public native Vector GetCurrentClientPosition();
    public native void SetClientPosition(int clientId, Vector position);
    public native GameObject GetObjectByNetId(int netId);
    public native int GetNetId();
    public native void FreeMessageNew(int id);
    public native void FreeMessageSend(int kind, String host, int port);
    public native void FreeMessageEnd();
    public native int FreeMessageGetId();
    public native String FreeMessageGetHost();
    public native int FreeMessageGetPort();
    public native void FreeMessagePackInt(int value);
    public native int FreeMessageUnPackInt();
    public native void FreeMessagePackFloat(float value);
    public native void FreeMessagePackString(String text);
    public native float FreeMessageUnPackFloat();
    public native String FreeMessageUnPackString();
    public native void RegisterMessager();
    public native void UnregisterMessager();

    // The game server and client: CreateServer and CreateClient answer 1 when they run;
    // ConnectToServer names the server the next level joins.
    public native int CreateServer(String name, int gamePort, int commPort, int value);
    public native void ShutdownServer();
    public native int CreateClient(int gamePort, int commPort);
    public native void DeleteClient();
    public native int IAmClient();
    public native int IAmServer();
    public native int ConnectToServer(String host, int gamePort, int commPort);
    public native void DisconnectFromServer();
    public native void SetNetworkBandwidth(int bandwidth);
    public native int GetNetworkBandwidth();
    // Input requests: after Register...Request the engine calls the matching handler with every
    // event of that kind (OnInputKey, OnInputMouseAxis, OnInputMouseButton, OnInputJoyAxis,
    // OnInputJoyButton) until Unregister...Request or the object's end.
    public native void RegisterKeyRequest();
    public native void UnregisterKeyRequest();
    public native void RegisterMouseAxisRequest();
    public native void UnregisterMouseAxisRequest();
    public native void RegisterMouseButtonRequest();
    public native void UnregisterMouseButtonRequest();
    public native void RegisterJoyAxisRequest();
    public native void UnregisterJoyAxisRequest();
    public native void RegisterJoyButtonRequest();
    public native void UnregisterJoyButtonRequest();

    // The game: screen, timings of the last frame, AVI capture, the end of the run.
    public native int GetScreenWidth();
    public native int GetScreenHeight();
    public native boolean IsDedicatedServer();
    public native float GetLastSimTime();
    public native float GetLastRenderTime();
    public native float GetLastFrameTime();
    public native void StartAVIRecording();
    public native void StopAVIRecording();
    public native void ExitGame();

    // The in-game console: shown on the named page (null hides it); a value of the game's shown,
    // read-only, on the page "Default display".
    public native void ShowConsolePage(String page);
    public native void WatchConsoleValue(String name, int value);

    // Audio settings: Set* change what the next ApplyAudioSettings uses, Get* report what is in
    // force; the volumes (0 to 10) and the extra sounds take effect at once.
    public native void SetAudioAPI(int api);
    public native void SetAudioMixFrequency(int frequency);
    public native void SetAudioChannels(int channels);
    public native void AudioUseEAX(boolean use);
    public native void AudioSetExtraSounds01(boolean on);
    public native int GetAudioAPI();
    public native int GetAudioMixFrequency();
    public native int GetAudioChannels();
    public native boolean IsAudioUsingEAX();
    public native boolean IsAudioPlayingExtraSounds01();
    public native void SetAudioFXVolume(int volume);
    public native int GetAudioFXVolume();
    public native void SetAudioCDVolume(int volume);
    public native int GetAudioCDVolume();
    public native void SaveAudioSettings(String path);
    public native void ApplyAudioSettings();

    // Controller settings: the mouse sensitivity, 1 to 10.
    public native void SetControllerMouseSensitivity(int sensitivity);
    public native int GetControllerMouseSensitivity();
    public native float GetControllerMouseSensitivityModifier();
    public native void SaveControllerSettings(String path);

    // The start-up benchmark's times in milliseconds.
    public native float GetCPUTime();
    public native float GetMemTime();
    public native float GetVideoTime();

    // Video settings: setters take effect at ApplyVideoSettings (SetGamma at once); getters
    // answer the settings in force.
    public native String EnumResolution(int n, int depthIndex);
    public native boolean IsResolutionPresent(int width, int height, int depth);
    public native boolean Is15bppPresent();
    public native boolean Is16bppPresent();
    public native boolean Is24bppPresent();
    public native boolean Is32bppPresent();
    public native void SetResolution(int width, int height);
    public native void SetResolutionMode(int n, int depthIndex);
    public native void SetBPP(int depth);
    public native void SetBPPMode(int depthIndex);
    public native void SetFullscreen(boolean fullscreen);
    public native void SetTextureBPP(int depth);
    public native void SetTextureQuality(int quality);
    public native void SetTextureFiltering(int code);
    public native void SetGamma(int level);
    public native void SetShadows(int mode);
    public native int GetResolutionMode();
    public native int GetBPP();
    public native int GetBPPMode();
    public native boolean GetFullscreen();
    public native int GetTextureBPP();
    public native int GetTextureQuality();
    public native int GetTextureFiltering();
    public native int GetGamma();
    public native int GetShadows();
    public native void SaveVideoSettings(String path);
    public native void ApplyVideoSettings();

    // Levels and their objects.
    public native void ActivateOnModule();
    public native void DeactivateOnModule();
    public native void AcquireObjectModule(GameObject other);
    public native void AddSprite(Sprite sprite);
    public native void RemoveSprite(Sprite sprite);
    // A TrueType face at a size in pixels, as a font the sprites of this object's level select
    // by name (Sprite.SetFont).
    public native boolean LoadFont(String name, String face, int size);
    public native void SetObjectsVisibilityRange(float nearRange, float farRange);
    public native void CallEnterHotSpot(Actor actor, HotSpot hotSpot);
    public native void CallLeaveHotSpot(Actor actor, HotSpot hotSpot);

    // Objects by class and name, screen projection, vectors.
    public native Vector GetOnScreenVector(Camera camera, int x, int y);
    public native Vector GetOnScreenPoint(Camera camera, int x, int y);
    public native Vector PointToScreen(Camera camera, Vector point);
    public native GameObject CreateObject(String className);
    public native GameObject CreateObjectNoInit(String className);
    public native GameObject CreateObjectNet(String className, int owner);
    public native GameObject CreateObjectNoInitNet(String className, int owner);
    public native void InitObject();
    public native int GetClassID(String className);
    public native GameObject CreateObject(int classId);
    public native GameObject CreateObjectNet(int classId, int owner);
    public native GameObject[] GetObjectsFromClass(String className);
    public native GameObject[] GetObjectsOfClass(String className);
    public native GameObject[] GetObjectsByName(String name);
    public native GameObject GetObjectByName(String name);
    public native ControlObject[] GetObjectsInRadiusOfClass(Vector centre, float radius, String className);
    public native ControlObject[] GetObjectsInRadiusFromClass(Vector centre, float radius, String className);
    public native Vector RotateVector(Vector vector, float degrees, Vector axis);
    public native Module LoadModule(String path);

    // Segment traces through the object's level (the end Vector moves to the hit, null when
    // nothing is hit), the terrain, the switches by which terrain, trees and objects block moving
    // objects, and paths on the level's path map.
    public native Collision TraceTerrain(Vector start, Vector end);
    public native Collision TraceObjects(Vector start, Vector end);
    public native Collision TraceObjectsExclude(Vector start, Vector end, ControlObject excluded);
    public native Collision TraceObjectsWithFlags(Vector start, Vector end, int flags);
    public native Collision TraceObjectsWithFlagsExclude(Vector start, Vector end, ControlObject excluded, int flags);
    public native Collision TraceTrees(Vector start, Vector end);
    public native float TerrainHeight(float x, float z);
    public native Vector GetTerrainSize();
    public native void TerrainBlocksMove(boolean blocks);
    public native void TreesBlockMove(boolean blocks);
    public native void ObjectsBlockMove(boolean blocks);
    public native void ConfigurePathFinder(int steps, boolean clearance, boolean straightLines);
    public native Vector[] FindPath(Vector start, Vector goal);

    // Sound effects by template name, streamed waves by id, background music and the CD player.
    public native void PlaySound(String name);
    public native void PlaySound(String name, float minDistance, float maxDistance);
    public native void PlaySound(String name, float volume);
    public native void PlaySound(String name, Vector position);
    public native void PlaySound(String name, float volume, Vector position);
    public native void LoadSoundTemplates(String fileName);
    public native void SetDefaultSoundRanges(float minDistance, float maxDistance);
    public native int PlayWave(String fileName);
    public native void StopWave(int id);
    public native boolean IsPlayingWave(int id);
    public native void SetWaveVolume(int id, float volume);
    public native float GetWaveDuration(int id);
    public native float GetWaveDuration(String fileName);
    public native void PlayMusic(String fileName);
    public native void StopMusic();
    public native void DeleteAllSounds();
    public native void CDInitialize();
    public native boolean CDIsInitialized();
    public native void CDAddTrack(String group, int track);
    public native void CDPlayGroup(String group);
    public native void CDStop();
    public native void CDPause();
    public native void CDResume();
    public native void CDRegisterNotificationObject(GameObject object);

    // Noise, events, time and statistics. MakeNoise: every Actor (but this object) whose box
    // overlaps the box of the radius around the point hears OnHearNoise with a null source.
    public native void MakeNoise(Vector point, float radius, int value);
    public native void CallOnInputKey(int key, int pressed, int character);
    // GetTime is the game's time (it stands while the game is paused); GetTimeNow the system's.
    public native float GetTime();
    public native float GetTimeNow();
    public native void TimerSetSpeedUp(float scale);
    public native int GetFacesTerrain();
    public native int GetFacesTrees();
    public native int GetFacesGrass();
    public native int GetFacesObjects();
    public native int GetFacesObjectsNoLOD();
    public native void ForceRender();
    public native void SetCursorPos(Vector position);
    public native void DisableTrees();
    public native void SetDefaultLight(Vector direction, Vector colour, boolean flag);
    public native void LogLoadingMeshes();

    // Effects at run time: sequences, particle emitters, traces (a number to delete them by, -1
    // when none started), full-screen blinds and the level's named rains.
    public native void ExecuteFX(String name, Vector position);
    public native void ExecuteFX(ControlObject object, String name, Vector position);
    public native void ExecuteFX(ControlObject object, int bone, String name, Vector position);
    public native void ExecuteFX(ControlObject object, String boneName, String name, Vector position);
    public native void ExecuteFXNormal(String name, Vector position, Vector direction);
    public native void ExecuteFX(ControlObject object, String name, Vector position, Vector direction);
    public native void ExecuteFX(ControlObject object, int bone, String name, Vector position, Vector direction);
    public native void ExecuteFX(ControlObject object, String boneName, String name, Vector position, Vector direction);
    public native void ExecuteParticleSystem(String name, Vector position, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, String name, Vector position, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, int bone, String name, Vector position, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, String boneName, String name, Vector position, Vector direction);
    public native void ExecuteParticleSystem(String name, Vector position, Vector right, Vector up, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, String name, Vector position, Vector right, Vector up, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, int bone, String name, Vector position, Vector right, Vector up, Vector direction);
    public native void ExecuteParticleSystem(ControlObject object, String boneName, String name, Vector position, Vector right, Vector up, Vector direction);
    public native int ExecuteFXTrace(String name, Vector position, Vector direction);
    public native int ExecuteFXTrace(ControlObject object, String name, Vector position, Vector direction);
    public native int ExecuteFXTrace(ControlObject object, int bone, String name, Vector position, Vector direction);
    public native int ExecuteFXTrace(ControlObject object, String boneName, String name, Vector position, Vector direction);
    public native void ExecuteFXBlind(String name, double delay);
    public native void AddRain(String name);
    public native void StartRain(String name);
    public native void StopRain(String name);
    public native void SetRainDensity(String name, double density);
    public native void SetRainSpeed(String name, double speed);
    public native void SetRainDirection(String name, Vector direction);
    public native void SetRainDirVariation(String name, Vector variation);
    public native void SetRainBoxScaleFactor(String name, Vector scale);
    public native void SetRainSize(String name, double width, double height);
    public native void SetRainAlpha(String name, double alpha);
    public native boolean DeleteFXTrace(int number);
}
