#pragma once

#include <string>
#include <string_view>

// The program's outermost shell: the optional compilation of Java parameter classes, the engine
// globals, the choice of the Java game class, the game object and the message loop.

// When a folder "Params" exists, compiles its "*.java" into "Java/" with the JDK's javac (the
// game's own "JDK/bin/javac", else $JAVA_HOME's, else the one on the search path) and waits for
// it; its result is not looked at. True when the folder was there.
bool CompileParams();

// The Java game class that "game.ini" names with JavaGameClassName (macro-expanded; the last
// such statement wins); "TestGame" without the file or the statement.
std::string ReadGameClassName(std::string_view iniPath);

class CEngineGlobals;

// Makes the engine record's managers that need neither a running VM nor an OpenGL context, in
// this order: the script manager (not started), the timer (running), the effect definitions, the
// native field table, the text macro table, the node pool, the mesh list, the render queue and
// the occlusion buffer.
void CreateEngineManagers(CEngineGlobals& engine);

// Loads the OpenGL driver library, creates the engine globals with their managers, starts the Java VM and runs every
// subsystem's native registration and the class scan. The registrars must be installed first.
void CreateEngine();
void DestroyEngine();

// Takes one message when there is one and hands it to the game window, else paints a frame,
// until the quit message; returns its exit code.
int RunMessageLoop();

// The whole run: compile step, engine, game object from "game.ini", Init with the command line,
// message loop, shutdown and the allocation report. programPath is the program file's full path
// (its folder becomes the current folder). Returns the exit code.
int RunGame(const char* programPath, const char* commandLine, int showMode);
