#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>

// The game-wide server and client natives of GameObject: they make and delete the game server and
// client of the engine record and call their services. None reads the object it is called on.
// Creation is judged by the socket and network error states alone, both cleared first.
class CNetGameNatives
{
public:
    // Called by the game-wide registrar.
    static void RegisterNatives();

    static int32_t JAVA_CreateServer(JNIEnv* env, jobject self, jstring name, int32_t gamePort, int32_t commPort,
                                     int32_t value);
    static void JAVA_ShutdownServer(JNIEnv* env, jobject self);
    static int32_t JAVA_CreateClient(JNIEnv* env, jobject self, int32_t gamePort, int32_t commPort);
    static void JAVA_DeleteClient(JNIEnv* env, jobject self);
    static int32_t JAVA_IAmClient(JNIEnv* env, jobject self);
    static int32_t JAVA_IAmServer(JNIEnv* env, jobject self);
    static int32_t JAVA_ConnectToServer(JNIEnv* env, jobject self, jstring host, int32_t gamePort, int32_t commPort);
    static void JAVA_DisconnectFromServer(JNIEnv* env, jobject self);
    static void JAVA_SetNetworkBandwidth(JNIEnv* env, jobject self, int32_t bandwidth);
    static int32_t JAVA_GetNetworkBandwidth(JNIEnv* env, jobject self);
};
