// The movie list of "Data/movies.scr": which movies there are and which have been seen.
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "platform/FileSystem.h"
#include "render/Render.h"
#include "sound/Sound.h"
#include "sound/SoundScripts.h"

#include <cstdio>

namespace
{
constexpr const char* ListPath = "Data/movies.scr";
constexpr const char* SavePath = "scripts/movies.scr";

// A movie of the other kind of file: it decodes and draws nothing and is never ready.
class CBinkMoviePlayer final : public CMovieQuad
{
public:
    CBinkMoviePlayer() : CMovieQuad(1) {}
    void Update() override {}
    void DrawQuad(const float[4][3]) override {}
    bool IsReady() const override { return false; }
};

// A missing string becomes an empty one, because a std::string must not be built from a null
// pointer.
std::string StringParam(CScriptKeyword& statement, size_t index)
{
    const char* text = ExpandedStringParam(statement, index);
    return text ? text : "";
}

// A missing or non-integer parameter counts as 0, so a statement that gives only its file name is
// read as unseen.
int32_t SeenParam(const CScriptKeyword& statement, size_t index)
{
    const CScriptParam* param = statement.GetParam(index);
    return param && param->IsInt() ? param->GetInt() : 0;
}
} // namespace

CMovieList::CMovieList()
{
    InstallMovieIOProc();
    std::unique_ptr<CScriptKeyword> list = ParseScriptFile(ListPath);
    for (CScriptKeyword* statement = list.get(); statement; statement = statement->m_pNext)
    {
        SEntry entry;
        if (statement->IsNamed("Movie"))
        {
            entry.m_sFile = StringParam(*statement, 0);
            entry.m_iSeen = SeenParam(*statement, 1);
        }
        else if (statement->IsNamed("Bink"))
        {
            entry.m_eKind = KindBink;
            entry.m_sFile = StringParam(*statement, 0);
            entry.m_sSoundFile = StringParam(*statement, 1);
            entry.m_iSeen = SeenParam(*statement, 2);
        }
        else
            continue;
        // Other statements were skipped above and take no index: in a list of Movie, some other
        // statement, Bink, the Bink entry has index 1.
        m_aEntries.push_back(std::move(entry));
    }
}

CMovieList::~CMovieList() = default;

void CMovieList::Play(int32_t index)
{
    if (index < 0 || size_t(index) >= m_aEntries.size())
        return;
    SEntry& entry = m_aEntries[size_t(index)];
    // The new player is built before the assignment frees the old one, so for that moment both
    // exist.
    if (entry.m_eKind == KindMovie)
        m_pPlayer = std::make_unique<CMovieSpritePlayer>(entry.m_sFile.c_str(), 1);
    else
        m_pPlayer = std::make_unique<CBinkMoviePlayer>();
    // Set before the readiness check, so a Bink entry or a file that fails to open is marked as
    // seen too.
    entry.m_iSeen = 1;
    // A player that is not ready never finishes; if kept, it would leave IsPlaying true for good.
    if (!m_pPlayer->IsReady())
        m_pPlayer.reset();
}

bool CMovieList::Update(int screenWidth, int screenHeight)
{
    if (!m_pPlayer)
        return false;
    // Over everything: no depth test, no culling, texturing off afterwards.
    const bool drawing = BeginSpriteOverlay(screenWidth, screenHeight);
    // Must come before the player's Update, which lays the quad out from this size. In layout mode
    // 1 a 640x480 frame on a 1280x720 screen becomes 960 high and runs from y -120 to 840, cut at
    // top and bottom.
    m_pPlayer->SetScreenSize(screenWidth, screenHeight);
    // Runs even when the overlay did not begin, so that the movie still reaches its end by the
    // clock.
    m_pPlayer->Update();
    if (drawing)
    {
        BindOverlayTextureName(0);
        EndOverlay();
    }
    // A sound track longer than the pictures keeps the last frame up until it finishes.
    if (!m_pPlayer->HasEnded())
        return false;
    m_pPlayer.reset();
    return true;
}

const char* CMovieList::GetName(int32_t index)
{
    if (index < 0 || size_t(index) >= m_aEntries.size())
        return nullptr;
    SEntry& entry = m_aEntries[size_t(index)];
    entry.m_iSeen = 1;
    // The copy keeps the returned pointer valid after Save empties the list, but the next
    // successful GetName overwrites it.
    m_sName = entry.m_sFile;
    return m_sName.c_str();
}

void CMovieList::Save()
{
    std::string text = "!Movie(s,i)\n!Bink(s,s,i)\n\n";
    for (const SEntry& entry : m_aEntries)
    {
        if (entry.m_eKind == KindMovie)
            text += "Movie(\"" + entry.m_sFile + "\", " + std::to_string(entry.m_iSeen) + ")\n";
        else
            text += "Bink(\"" + entry.m_sFile + "\", \"" + entry.m_sSoundFile + "\", " +
                    std::to_string(entry.m_iSeen) + ")\n";
    }
    std::string error;
    if (!CFileSystem::WriteWholeFile(SavePath, text, &error))
        CrashLogPrintf("[CMovieList::Save] %s could not be written whole (%s)\n", SavePath, error.c_str());
    // From here every index is out of range: Play does nothing and GetName returns null.
    m_aEntries.clear();
}
