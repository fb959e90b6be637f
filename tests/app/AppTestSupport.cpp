/*
 * Builds throwaway game folders on disk and picks an address and ports, so tests can run the
 * engine in them, alone or as a server and client pair. MakeGameFolderAt does the file work for
 * both cases. SNetPairFolders calls it once per side, then links the program into each folder,
 * which must exist by then, and finally asks for the host, since the port search binds to that
 * address.
 */
#include "AppTestSupport.h"

#include "core/Console.h"
#include "platform/NetSocket.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

const std::vector<SSettingsFile>& GameFolderSettings()
{
    static const std::vector<SSettingsFile> files = {
        // As the video device writes it on the test command's virtual display (24 bits).
        {"data/VideoSettings.scr",
         "!Resolution(i,i)\r\n!BPP(i)\r\n!TexBPP(i)\r\n!Filtering(s)\r\n!TextureQuality(s)\r\n!Gamma(i)\r\n"
         "!Shadows(s)\r\n!Lightmaps()\r\n!Fullscreen()\r\nResolution(640,480)\r\nBPP(24)\r\nTexBPP(32)\r\n"
         "Filtering(\"Trilinear\")\r\nTextureQuality(\"Normal\")\r\nShadows(\"None\")\r\nGamma(5)\r\n"},
        {"data/GameSettings.scr", "!WaterQuality(s)\r\nWaterQuality(\"Low\")\r\n"},
        {"data/Controller.scr", "!MouseSensitivity(i)\r\nMouseSensitivity(3)\r\n"},
        {"data/AudioSettings.scr",
         "!API(s)\r\n!MixFrequency(i)\r\n!Channels(i)\r\n!ForceSoftware()\r\n!UseEAX()\r\n!ExtraSounds01()\r\n"
         "!CDVolume(i)\r\n!FXVolume(i)\r\nAPI(\"DS3D\")\r\nMixFrequency(44100)\r\nChannels(16)\r\nUseEAX()\r\n"
         "FXVolume(7)\r\nCDVolume(4)\r\n"},
    };
    return files;
}

void MakeGameFolder(CTestFolder& folder, const char* gameClass, const std::vector<const char*>& fixtureClasses)
{
    MakeGameFolderAt(folder.Path(), gameClass, fixtureClasses);
}

// The game class is not copied on its own account: it must be among fixtureClasses unless the
// engine's Java folder already holds it. File system errors from the copies are thrown.
void MakeGameFolderAt(const std::string& path, const char* gameClass, const std::vector<const char*>& fixtureClasses)
{
    auto write = [&path](const std::string& name, const std::string& bytes) {
        // Binary mode keeps the \r\n endings and the code page bytes exactly as given.
        const fs::path file = fs::path(path) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    };
    fs::path javaFolder = fs::path(path) / "Java";
    fs::create_directories(javaFolder);
    for (const fs::directory_entry& entry : fs::directory_iterator(BinaryDir() + "/Java"))
        fs::copy_file(entry.path(), javaFolder / entry.path().filename(), fs::copy_options::overwrite_existing);
    // Copied after the engine's classes, so a fixture of the same name replaces the engine's.
    const fs::path fixtures = fs::path(BinaryDir()) / "tests/app/JavaFixtures";
    for (const char* name : fixtureClasses)
        fs::copy_file(fixtures / (std::string(name) + ".class"), javaFolder / (std::string(name) + ".class"),
                      fs::copy_options::overwrite_existing);

    for (const SSettingsFile& file : GameFolderSettings())
        write(file.m_sPath, file.m_sBytes);
    // HELLO in the OEM code page: "Cześć".
    write("Data/strings.scr", "!String(s,s)\r\nString(\"HELLO\", \"Cze\x98\x86\")\r\n");
    write("game.ini", std::string("!JavaGameClassName(s)\r\nJavaGameClassName(\"") + gameClass + "\")\r\n");
}

std::string ConsoleText()
{
    // No separator is added between lines: "ab" and "cd" give "abcd" unless the lines carry their
    // own ends.
    std::string text;
    for (const std::string& line : CConsole::Instance().Lines())
        text += line;
    return text;
}

std::string LocalHostAddress()
{
    char name[256] = {};
    CNetSocket::GetLocalHostName(name, sizeof name);
    CNetAddress address;
    if (!address.Resolve(name, 0))
        return "127.0.0.1";
    return address.GetText();
}

// Binding to port 0 lets the system choose a free port, which is then read back from the socket.
// Nothing reserves the number for the caller afterwards.
int32_t FreePort(int32_t iType, const std::string& host)
{
    CNetSocket socket(iType);
    CNetAddress address;
    address.Resolve(host.c_str(), 0);
    socket.Bind(address);
    CNetAddress bound;
    socket.GetLocalAddress(bound);
    return bound.GetPort();
}

std::string LinkProgramInto(const std::string& folder)
{
    const std::string program = folder + "/Pinwheel";
    // With an error code the link does not throw, so a folder on another file system falls through
    // to the copy. That copy throws if the program is already there.
    std::error_code error;
    fs::create_hard_link(BinaryDir() + "/src/app/Pinwheel", program, error);
    if (error)
        fs::copy_file(BinaryDir() + "/src/app/Pinwheel", program);
    return program;
}

SNetPairFolders::SNetPairFolders(const CTestFolder& folder, const char* serverGame, const char* clientGame,
                                 std::initializer_list<const char*> sharedClasses)
    : m_sServerFolder(folder.Path() + "/server"), m_sClientFolder(folder.Path() + "/client")
{
    std::vector<const char*> serverClasses = {serverGame};
    std::vector<const char*> clientClasses = {clientGame};
    // With games A and B and shared class C, the server gets A and C, the client B and C.
    serverClasses.insert(serverClasses.end(), sharedClasses);
    clientClasses.insert(clientClasses.end(), sharedClasses);
    MakeGameFolderAt(m_sServerFolder, serverGame, serverClasses);
    MakeGameFolderAt(m_sClientFolder, clientGame, clientClasses);
    m_sServerProgram = LinkProgramInto(m_sServerFolder);
    m_sClientProgram = LinkProgramInto(m_sClientFolder);
    m_sHost = LocalHostAddress();
    m_iGamePort = FreePort(CNetSocket::TypeUDP, m_sHost);
    // UDP and TCP number their ports separately, so both ports may be equal without a clash.
    m_iCommPort = FreePort(CNetSocket::TypeTCP, m_sHost);
}

std::vector<std::string> SNetPairFolders::ServerArguments(int32_t iReportPort) const
{
    return {std::to_string(m_iGamePort), std::to_string(m_iCommPort), std::to_string(iReportPort)};
}
