#include "ui/SpriteMovie.h"

namespace
{
// A movie that shows nothing and never finishes: what a file that cannot be played gives, and
// every movie while no player is installed.
class CStandInMovie final : public CSpriteMovie
{
public:
    void Update() override {}
    bool IsFinished() const override { return false; }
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
    return movie ? std::move(movie) : std::make_unique<CStandInMovie>();
}
