#pragma once

// The engine's stand-ins for the operating-system services it was written against. Nothing
// outside src/platform includes SDL, OpenAL, X11, dlfcn, termios, POSIX or socket headers.
#include "platform/ByteOrder.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/CpuFeatures.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/HandleTable.h"
#include "platform/JavaRuntime.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/NetSocket.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/SharedLibrary.h"
#include "platform/TextCase.h"
#include "platform/Thread.h"
#include "platform/TrueTypeFont.h"
#include "platform/Window.h"
