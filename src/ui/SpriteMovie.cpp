#include "ui/SpriteMovie.h"

#include "sound/Sound.h"
#include "ui/UIHost.h"

namespace
{
// A movie of sound's player, drawn over the screen the program's host gives.
class CPlayerMovie final : public CSpriteMovie
{
public:
    CPlayerMovie(const char* file, int layoutMode) : m_Player(file, layoutMode) {}

    void Update() override
    {
        if (const CUIHost* host = CUIHost::Instance())
            m_Player.SetScreenSize(host->GetScreenWidth(), host->GetScreenHeight());
        m_Player.Update();
    }
    // A file that cannot be played gives a player that never finishes.
    bool IsFinished() const override { return m_Player.HasEnded(); }

private:
    CMovieSpritePlayer m_Player;
};

FSpriteMovieMaker g_pMovieMaker = nullptr;
}  // namespace

void SetSpriteMovieMaker(FSpriteMovieMaker maker)
{
    g_pMovieMaker = maker;
}

bool HasSpriteMovieMaker()
{
    return g_pMovieMaker != nullptr;
}

std::unique_ptr<CSpriteMovie> MakeSpriteMovie(const char* file, int layoutMode)
{
    std::unique_ptr<CSpriteMovie> movie = g_pMovieMaker ? g_pMovieMaker(file ? file : "", layoutMode) : nullptr;
    return movie ? std::move(movie) : std::make_unique<CPlayerMovie>(file ? file : "", layoutMode);
}
