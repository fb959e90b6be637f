#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A game folder for a run of the engine: "Java/" with the engine's classes and the named fixture
// classes of the game tests, the settings files in the form the engine writes them, a string
// table and "game.ini" naming the game class.
void MakeGameFolder(CTestFolder& folder, const char* gameClass, std::initializer_list<const char*> fixtureClasses);
// The same in a folder of that path (made when missing).
void MakeGameFolderAt(const std::string& path, const char* gameClass, std::initializer_list<const char*> fixtureClasses);

// The settings files MakeGameFolder writes, by path.
struct SSettingsFile
{
    const char* m_sPath;
    const char* m_sBytes;
};
const std::vector<SSettingsFile>& GameFolderSettings();

// The console lines printed since the last Clear, joined.
std::string ConsoleText();

// For runs of the program that talk over the network: the address a game server binds (this
// machine's host name), a port nobody uses now on it (CNetSocket's type), and the program linked
// (or copied) into a game folder, returning its path.
std::string LocalHostAddress();
int32_t FreePort(int32_t iType, const std::string& host);
std::string LinkProgramInto(const std::string& folder);
