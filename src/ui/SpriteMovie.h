#pragma once

#include <memory>

// The drawing side of a movie playing on a sprite: the sprite updates it in its own drawing and
// deletes it once it has finished. Movies are sound's players (sound/Sound.h: CMovieSpritePlayer)
// over the screen the UI host gives, unless a test installs a maker of its own. A file that
// cannot be played gives a movie that shows nothing and never finishes.
class CSpriteMovie
{
public:
    virtual ~CSpriteMovie() = default;
    // Draws the current frame, inside the overlay pass.
    virtual void Update() = 0;
    // The movie has run out and its sound, if it has one, has finished.
    virtual bool IsFinished() const = 0;
};

// Makes the movie of a file with a layout mode; never null.
using FSpriteMovieMaker = std::unique_ptr<CSpriteMovie> (*)(const char* file, int layoutMode);

// Test seam: movies come from the maker until null puts sound's player back.
void SetSpriteMovieMaker(FSpriteMovieMaker maker);
bool HasSpriteMovieMaker();
std::unique_ptr<CSpriteMovie> MakeSpriteMovie(const char* file, int layoutMode);
