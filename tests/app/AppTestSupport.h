#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A game folder for a run of the engine: "Java/" with the engine's classes and the named fixture
// classes of the game tests, the settings files in the form the engine writes them, a string
// table and "game.ini" naming the game class.
void MakeGameFolder(CTestFolder& folder, const char* gameClass, const std::vector<const char*>& fixtureClasses);
// The same in a folder of that path (made when missing).
void MakeGameFolderAt(const std::string& path, const char* gameClass, const std::vector<const char*>& fixtureClasses);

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

// A dedicated server's and a client's game folders side by side ("server/" and "client/" under
// the test's folder), the program linked into each, and the host and free ports the server is to
// take. The server's game classes are its game and the shared ones, the client's likewise.
struct SNetPairFolders
{
    SNetPairFolders(const CTestFolder& folder, const char* serverGame, const char* clientGame,
                    std::initializer_list<const char*> sharedClasses);
    // The server's arguments: game port, comm port and the port it says it is ready to.
    std::vector<std::string> ServerArguments(int32_t iReportPort) const;

    std::string m_sServerFolder;
    std::string m_sClientFolder;
    std::string m_sServerProgram;
    std::string m_sClientProgram;
    std::string m_sHost;
    int32_t m_iGamePort = 0;
    int32_t m_iCommPort = 0;
};
